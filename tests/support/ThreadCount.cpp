// The threads of the process, counted in /proc/self/task.
#include "ThreadCount.h"

#include <dirent.h>

int threadsOfProcess()
{
    DIR* d = opendir("/proc/self/task");
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n;
}
