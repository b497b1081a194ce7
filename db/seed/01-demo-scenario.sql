-- A demo adult scenario: a stored model-data document with model and
-- patient variables, two of them held from outside ("#"), and one empty
-- simulation snapshot row for bookmarks.

INSERT INTO sce (id, patient_name, schema_mode, model_data) VALUES (1, 'Demo Adult', 'adult', '{
    "serialization_version": "1",
    "type": "adult",
    "model": {
        "HR": "72",
        "RR": "14",
        "SACOMPLIANCE_FACTOR": "#1.2",
        "LV_CONTRACTILITY_FACTOR": "1",
        "PATIENT_WEIGHT": "70",
        "PATIENT_HEIGHT": "175"
    },
    "patient": {
        "BP_SYS": "#120",
        "BP_DIA": "80"
    }
}');

INSERT INTO simulation_snapshot (id, model_data) VALUES (1, '{
    "patient_time": "0",
    "serialization_version": "1",
    "model": {
        "HR": "72"
    },
    "patient": "",
    "active_drugs": ""
}');

-- Rows made later take the ids after the seeded ones.
SELECT setval(pg_get_serial_sequence('sce', 'id'), (SELECT max(id) FROM sce));
SELECT setval(pg_get_serial_sequence('simulation_snapshot', 'id'), (SELECT max(id) FROM simulation_snapshot));
