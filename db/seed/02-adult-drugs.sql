-- The drug configuration of the adult schema: three drugs with their
-- pharmacokinetic rate constants, compartment weights, central volume and
-- effect-site constant, and their weights on the eight effect channels.

INSERT INTO system_drug_config (schema_mode, drug_config) VALUES ('adult', '{
    "drugs": [
        {
            "name": "morphine",
            "unitfactor": 1,
            "lambda1": 0.25, "lambda2": 0.028, "lambda3": 0.0039,
            "a1": 0.62, "a2": 0.28,
            "v1": 0.22, "keo": 0.005, "kn": 1,
            "alpha": [0, 0, 0, 0, 0, -0.4, 0, 0],
            "betacardiac": 0, "betarespiratory": 0.6,
            "edmin": 0.02, "edmax": 1
        },
        {
            "name": "lidocaine",
            "unitfactor": 1000,
            "lambda1": 0.37, "lambda2": 0.021, "lambda3": 0.0053,
            "a1": 0.55, "a2": 0.33,
            "v1": 0.5, "keo": 0.16, "kn": 1,
            "alpha": [-0.1, 0, 0, 0, 0, 0, 0, 0],
            "betacardiac": 0.2, "betarespiratory": 0,
            "edmin": 0.05, "edmax": 1
        },
        {
            "name": "amiodarone",
            "unitfactor": 1000,
            "lambda1": 0.12, "lambda2": 0.0074, "lambda3": 0.00011,
            "a1": 0.7, "a2": 0.2,
            "v1": 1.6, "keo": 0.03, "kn": 1,
            "alpha": [-0.2, -0.1, 0, 0, 0, 0, 0, 0],
            "betacardiac": 0.3, "betarespiratory": 0,
            "edmin": 0.05, "edmax": 1
        }
    ]
}');
