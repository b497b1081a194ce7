-- Test data only (loaded into throwaway clusters after db/seed): a copy of
-- the demo scenario that the whole-program session test opens and saves, so
-- that its save never changes the demo scenario other tests read.
INSERT INTO sce (patient_name, schema_mode, model_data)
    SELECT 'Demo Adult (session copy)', schema_mode, model_data FROM sce WHERE id = 1;
