-- Test data only: another copy of the demo scenario, which the client-range
-- test overrides to the ends of its variables' ranges and saves.
INSERT INTO sce (patient_name, schema_mode, model_data)
    SELECT 'Demo Adult (client range copy)', schema_mode, model_data FROM sce WHERE id = 1;
