// A stand-in for a core-manager patient behind the saved-data operation
// table: descriptions by name (with their identifier's kind and the keep
// flag), the patient's records with their value and two control words, and
// the patient's state. Records are made on demand, in the order loading
// asks for them, so a CMP id is the record's place.
#pragma once

#include "VESOCSVariableIdentifier.h"
#include "VESOCoreManagerPatientSavedData.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

struct FakeCMPatient {
    struct Description {
        _VESOVariableIdentifier_t row;
        _VESOVariableBasicUnit_t unit;
    };
    struct Record {
        std::string name;
        float value;
        int32_t flag;
        int32_t mode;
    };

    int state = 3;
    size_t recordLimit = 1000; // making a record beyond it fails
    std::map<std::string, Description> descriptions; // node addresses stay put
    std::vector<Record> records;
    int writes = 0; // writes and holds

    // kind is the identifier's: 3 core-service variables, 4 unknown,
    // others model variables.
    void describe(const std::string& name, int32_t kind, uint8_t keep = 1)
    {
        Description& d = descriptions[name];
        std::memset(&d, 0, sizeof(d));
        copyVariableName(d.row.name, name.c_str());
        d.row.kind = kind;
        copyVariableName(d.unit.alias, name.c_str());
        d.unit.row = &d.row;
        setVariableUnitFlags(&d.unit, 1, keep);
    }
    const Record* record(const std::string& name) const
    {
        for (const Record& r : records)
            if (r.name == name)
                return &r;
        return nullptr;
    }
    bool saved(const std::string& name) { return descriptions.at(name).unit.stored == 1; }

    cmp_saved_data_ops ops()
    {
        cmp_saved_data_ops o{};
        o.owner = this;
        o.state = [](void* p) { return self(p)->state; };
        o.unitByName = [](void* p, const char* name) -> _VESOVariableBasicUnit_t* {
            auto it = self(p)->descriptions.find(name);
            return it != self(p)->descriptions.end() ? &it->second.unit : nullptr;
        };
        o.ensureRecord = [](void* p, const char* name) {
            FakeCMPatient* f = self(p);
            if (f->record(name) != nullptr)
                return 0;
            if (f->records.size() >= f->recordLimit)
                return -1;
            f->records.push_back({name, 0.0f, 0, 0});
            return 0;
        };
        o.findRecord = [](void* p, const char* name) {
            FakeCMPatient* f = self(p);
            for (size_t i = 0; i < f->records.size(); i++)
                if (f->records[i].name == name)
                    return (int)i;
            return -1;
        };
        o.recordCount = [](void* p) { return (int)self(p)->records.size(); };
        o.recordUnit = [](void* p, int id) -> _VESOVariableBasicUnit_t* {
            FakeCMPatient* f = self(p);
            if (id < 0 || id >= (int)f->records.size())
                return nullptr;
            auto it = f->descriptions.find(f->records[id].name);
            return it != f->descriptions.end() ? &it->second.unit : nullptr;
        };
        o.read = [](void* p, int id, float* value, int32_t control[2]) {
            FakeCMPatient* f = self(p);
            if (id < 0 || id >= (int)f->records.size())
                return -1;
            *value = f->records[id].value;
            control[0] = f->records[id].flag;
            control[1] = f->records[id].mode;
            return 0;
        };
        o.write = [](void* p, int id, float value, int32_t flag, int32_t mode) {
            FakeCMPatient* f = self(p);
            f->records.at(id) = {f->records.at(id).name, value, flag, mode};
            f->writes++;
            return 0;
        };
        o.hold = [](void* p, int id, float value, int32_t mode) {
            FakeCMPatient* f = self(p);
            f->records.at(id) = {f->records.at(id).name, value, 2, mode};
            f->writes++;
            return 0;
        };
        return o;
    }

private:
    static FakeCMPatient* self(void* p) { return static_cast<FakeCMPatient*>(p); }
};

// A list of cmp_saved_variable elements, made and freed with the test.
struct SavedList {
    varray a = {};
    SavedList() { initVESOArray(&a, 16, 16, sizeof(cmp_saved_variable)); }
    ~SavedList() { deleteVESOArray(&a); }
    SavedList(const SavedList&) = delete;
    SavedList& operator=(const SavedList&) = delete;

    void add(const char* name, float value, int32_t flag = 0)
    {
        cmp_saved_variable e = {};
        copyVariableName(e.name, name);
        e.value = value;
        e.flag = flag;
        addToVArray(&a, -1, &e);
    }
    int size() { return getVArraySize(&a); }
    const cmp_saved_variable& at(int i) { return *(const cmp_saved_variable*)getFromVArray(&a, i); }
};
