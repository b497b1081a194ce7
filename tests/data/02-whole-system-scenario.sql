-- Test data only: another copy of the demo scenario, which the whole-system
-- test opens and saves while the session test saves its own.
INSERT INTO sce (patient_name, schema_mode, model_data)
    SELECT 'Demo Adult (whole-system copy)', schema_mode, model_data FROM sce WHERE id = 1;
