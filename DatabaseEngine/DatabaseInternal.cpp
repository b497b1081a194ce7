// One session per call with the two-clause error handler, the watch that
// gives up a call whose server stopped answering, and the cutting of names
// into fixed arrays. The connection string carries the password, so it is
// built here and never logged. What reaches the log are the server's
// primary message and SOCI's and libpq's own messages, never SOCI's
// context of a failed statement, which repeats every bound value: a failed
// save would otherwise log the patient's whole document.
//
// The statement timeout is enforced by the database server; a server that
// does not run at all (stopped mid-statement) enforces nothing, and its
// kernel still acknowledges every byte, so neither TCP keepalives nor a
// user timeout notice it, and a Unix-domain socket has neither. The watch
// is what bounds that case: a thread of the call's own that shuts the
// session's socket down once the call has run twice the statement timeout,
// which wakes libpq's blocked wait with an error.
#include "DatabaseInternal.h"

#include "CSLog.h"
#include "PSQLConfiguration.h"
#include "VESOThread.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace com_zir {
namespace psql {

namespace {

// libpq's messages end in a line break and may hold several lines; a log
// record is one line.
std::string oneLine(const std::string& text)
{
    std::string s(text);
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The server's primary message is its first line; the lines after it
// (DETAIL, CONTEXT) may quote the row the statement was writing.
std::string primaryLine(const std::string& text)
{
    return oneLine(text.substr(0, text.find('\n')));
}

// SOCI's own text without the context SOCI appends to it.
std::string messageOf(const std::exception& e)
{
    const soci::soci_error* s = dynamic_cast<const soci::soci_error*>(&e);
    return s != nullptr ? s->get_error_message() : std::string(e.what());
}

// Shuts the socket down when the call it watches has not ended by the
// deadline. The socket stays open until the watch is joined, so the
// shutdown never reaches a descriptor reused by anything else.
class AnswerWatch {
public:
    AnswerWatch(int socket, int seconds, std::atomic<bool>& gaveUp) : mSocket(socket), mGaveUp(gaveUp)
    {
        struct timeval now;
        gettimeofday(&now, nullptr);
        mDeadline.tv_sec = now.tv_sec + seconds;
        mDeadline.tv_nsec = (long)now.tv_usec * 1000;
        if (initVESOCondMutexPair(&mWake) != 0)
            throw std::runtime_error("cannot watch the database call");
        if (createVESOThread(&mThread, run, this, "db-watch") != 0) {
            destroyVESOCondMutexPair(&mWake);
            throw std::runtime_error("cannot watch the database call");
        }
    }
    ~AnswerWatch()
    {
        lockVESOCondMutexPair(&mWake);
        mEnded = true;
        signalVESOCondMutex(&mWake);
        unlockVESOCondMutexPair(&mWake);
        joinVESOThread(mThread, nullptr);
        destroyVESOCondMutexPair(&mWake);
    }
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

private:
    static void* run(void* arg)
    {
        AnswerWatch* w = (AnswerWatch*)arg;
        lockVESOCondMutexPair(&w->mWake);
        int rc = 0;
        while (!w->mEnded && rc != ETIMEDOUT)
            rc = waitVESOCondTill(&w->mWake, &w->mDeadline);
        if (!w->mEnded) {
            w->mGaveUp.store(true);
            shutdown(w->mSocket, SHUT_RDWR);
        }
        unlockVESOCondMutexPair(&w->mWake);
        return nullptr;
    }

    int mSocket;
    std::atomic<bool>& mGaveUp;
    struct timespec mDeadline;
    mtxcondpair mWake;
    bool mEnded = false; // under mWake's mutex
    pthread_t mThread = 0;
};

int sessionSocket(soci::session& sql)
{
    return PQsocket(static_cast<soci::postgresql_session_backend*>(sql.get_backend())->conn_);
}

void logFailure(const char* prefix, const std::string& text, const std::string& what, bool gaveUp, int seconds)
{
    if (gaveUp)
        VESO_LOG(ERROR) << "Error: the database did not answer within " << seconds << " s (" << what << ")";
    else
        VESO_LOG(ERROR) << prefix << text << " (" << what << ")";
}

} // namespace

bool runDatabaseCall(const std::string& what, const std::function<bool(soci::session&)>& body)
{
    const int32_t timeout = Configuration::getInstance().statementTimeout;
    const int limit = timeout > 0 ? 2 * timeout : 0;
    std::atomic<bool> gaveUp{false};
    try {
        soci::session sql(*soci::factory_postgresql(), getConnectOptions());
        if (limit == 0)
            return body(sql);
        AnswerWatch watch(sessionSocket(sql), limit, gaveUp);
        return body(sql);
    } catch (const soci::postgresql_soci_error& e) {
        logFailure("PostgreSQL error: ", e.sqlstate() + " " + primaryLine(e.get_error_message()), what,
                   gaveUp.load(), limit);
    } catch (const std::exception& e) {
        logFailure("Error: ", oneLine(messageOf(e)), what, gaveUp.load(), limit);
    }
    return false;
}

void copyNameCut(char* dest, size_t size, const std::string& text, const char* what)
{
    size_t n = text.size();
    if (n >= size) {
        n = size - 1;
        VESO_LOG(WARNING) << what << " too long, cut to " << n << " characters: " << text.substr(0, n);
    }
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

} // namespace psql
} // namespace com_zir
