-- The drug configuration of the adult schema: the drugs an anaesthesia,
-- emergency and intensive-care scenario gives, and the anaesthetic gases
-- that every patient's start adds.
--
-- Doses are in milligrams (vasopressin in units), as the administration
-- calls take them; a drug given in micrograms is given as a fraction of a
-- milligram. Each drug's "comment" names the source of its kinetics: the
-- rate constants of the published three-compartment model, turned into
-- the exponents lambda1..3 (per minute) and the weights a1, a2 of the unit
-- disposition (a3 = 1 - a1 - a2), v1 the central volume in L/kg and keo
-- the effect-site constant per minute. "unitfactor" 1000 shows the
-- concentrations in ng/mL, 1 in ug/mL. "kn" is computed when the set is
-- loaded: the normalised effect is 1 at the peak after a 1 mg/kg bolus, so
-- it is the peak-equivalent dose in mg/kg (for a gas, the arterial partial
-- pressure in percent of an atmosphere).
--
-- The pharmacodynamic weights are ours, set so that each drug's main
-- clinical effects come out in the right direction and size through the
-- adult models. A drug acts above "edmin" and its action stops growing at
-- "edmax"; each weight multiplies that activation. alpha[0..7] act on the
-- basal heart rate, contractility, systemic resistance, venous unstressed
-- volume, pulmonary resistance (relative changes, 0.2 is +20 %), the
-- minute ventilation drive, the tidal volume to rate ratio (relative) and
-- the single-twitch depression (percent; a relaxant is any drug with a
-- positive weight there, and below its edmin it gives the residual
-- receptor blockade). "betacardiac" and "betarespiratory" change the
-- baroreflex and the chemoreflex gains. Each drug's "effects" gives what
-- its weights amount to at the peak of its usual dose, and why.
INSERT INTO system_drug_config (schema_mode, drug_config) VALUES ('adult', '{
    "drugs": [
        {
            "name": "propofol",
            "comment": "Marsh 1991 (rate constants, central volume 0.228 L/kg); keo 1.21/min (Struys 2000)",
            "unitfactor": 1,
            "lambda1": 0.2987, "lambda2": 0.03015, "lambda3": 0.002399,
            "a1": 0.9047, "a2": 0.08954, "v1": 0.228, "keo": 1.21, "kn": 1,
            "effects": "at the peak of 2 mg/kg: contractility -20 %, systemic resistance -35 %, venous unstressed volume +15 %, ventilation drive -150 %, tidal volume to rate -30 %, baroreflex gain -60 %, chemoreflex gain -90 %; vasodilation, myocardial depression and venous pooling lower the pressure, a blunted baroreflex keeps the rate from rising, central depression takes breathing toward apnoea with shallow breaths",
            "alpha": [0, -0.1176, -0.2059, 0.08824, 0, -0.8824, -0.1765, 0],
            "betacardiac": -0.3529, "betarespiratory": -0.5294,
            "edmin": 0.3, "edmax": 5
        },
        {
            "name": "thiopental",
            "comment": "Stanski and Maitre 1990 (central volume 0.079 L/kg); keo 0.58/min (Stanski and Maitre 1990)",
            "unitfactor": 1,
            "lambda1": 0.6931, "lambda2": 0.01943, "lambda3": 0.0009507,
            "a1": 0.908, "a2": 0.07527, "v1": 0.079, "keo": 0.58, "kn": 1,
            "effects": "at the peak of 4 mg/kg: contractility -25 %, systemic resistance -20 %, venous unstressed volume +15 %, ventilation drive -130 %, baroreflex gain -50 %, chemoreflex gain -80 %; myocardial depression and venous pooling lower the pressure, the baroreflex, less blunted than with propofol, raises the rate; central respiratory depression",
            "alpha": [0, -0.07353, -0.05882, 0.04412, 0, -0.3824, 0, 0],
            "betacardiac": -0.1471, "betarespiratory": -0.2353,
            "edmin": 0.6, "edmax": 8
        },
        {
            "name": "etomidate",
            "comment": "three exponentials with the half-lives 2.6 min, 29 min and 4.6 h (after Van Hamme 1978); keo 0.48/min (after Arden 1986)",
            "unitfactor": 1,
            "lambda1": 0.2666, "lambda2": 0.0239, "lambda3": 0.002521,
            "a1": 0.85, "a2": 0.12, "v1": 0.15, "keo": 0.48, "kn": 1,
            "effects": "at the peak of 0.3 mg/kg: systemic resistance -5 %, ventilation drive -110 %, chemoreflex gain -50 %; little change of the circulation; central respiratory depression",
            "alpha": [0, 0, -0.1852, 0, 0, -4.074, 0, 0],
            "betacardiac": 0, "betarespiratory": -1.852,
            "edmin": 0.03, "edmax": 0.6
        },
        {
            "name": "ketamine",
            "comment": "Domino 1984 (central volume 0.063 L/kg); keo 0.2/min, chosen for a peak effect at about 2 min",
            "unitfactor": 1,
            "lambda1": 1.726, "lambda2": 0.1527, "lambda3": 0.007169,
            "a1": 0.934, "a2": 0.05619, "v1": 0.063, "keo": 0.2, "kn": 1,
            "effects": "at the peak of 1.5 mg/kg: heart rate +40 %, contractility +30 %, systemic resistance +60 %, ventilation drive -10 %; sympathetic stimulation raises rate, contractility and resistance; breathing is kept",
            "alpha": [0.2963, 0.2222, 0.4444, 0, 0, -0.07407, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.15, "edmax": 3
        },
        {
            "name": "midazolam",
            "comment": "two exponentials with the half-lives 10 min and 2.5 h, central volume 0.3 L/kg (after Greenblatt 1984); keo 0.124/min (after Buhrer 1990)",
            "unitfactor": 1000,
            "lambda1": 0.06931, "lambda2": 0.004621, "lambda3": 0,
            "a1": 0.7, "a2": 0.3, "v1": 0.3, "keo": 0.124, "kn": 1,
            "effects": "at the peak of 0.05 mg/kg: systemic resistance -15 %, venous unstressed volume +5 %, ventilation drive -50 %, tidal volume to rate +30 %, chemoreflex gain -70 %; mild vasodilation; mild central respiratory depression",
            "alpha": [0, 0, -3.333, 1.111, 0, -11.11, 6.667, 0],
            "betacardiac": 0, "betarespiratory": -15.56,
            "edmin": 0.005, "edmax": 0.1
        },
        {
            "name": "fentanyl",
            "comment": "Shafer 1990 (central volume 6.09 L for 70 kg); keo 0.147/min (Scott 1985)",
            "unitfactor": 1000,
            "lambda1": 0.845, "lambda2": 0.04024, "lambda3": 0.001489,
            "a1": 0.9183, "a2": 0.06781, "v1": 0.087, "keo": 0.147, "kn": 1,
            "effects": "at the peak of 2 ug/kg: heart rate -10 %, ventilation drive -90 %, tidal volume to rate +100 %, chemoreflex gain -90 %; vagal slowing of the heart; the opioid breathing pattern: less drive, a blunted chemoreflex, slow deep breaths",
            "alpha": [-55.56, 0, 0, 0, 0, -500, 555.6, 0],
            "betacardiac": 0, "betarespiratory": -500,
            "edmin": 0.0002, "edmax": 0.004
        },
        {
            "name": "morphine",
            "comment": "three exponentials with the half-lives 1.5 min, 15 min and 2.8 h (after Stanski 1978); keo 0.05/min, chosen for the peak respiratory depression at 15 to 30 min (the far slower keo of the pupil studies would put it hours late)",
            "unitfactor": 1000,
            "lambda1": 0.4621, "lambda2": 0.04621, "lambda3": 0.004077,
            "a1": 0.75, "a2": 0.2, "v1": 0.12, "keo": 0.05, "kn": 1,
            "effects": "at the peak of 0.15 mg/kg: heart rate -5 %, systemic resistance -5 %, ventilation drive -80 %, tidal volume to rate +80 %, chemoreflex gain -90 %; slight slowing and vasodilation; the opioid breathing pattern",
            "alpha": [-0.3704, 0, -0.3704, 0, 0, -5.926, 5.926, 0],
            "betacardiac": 0, "betarespiratory": -6.667,
            "edmin": 0.015, "edmax": 0.3
        },
        {
            "name": "remifentanil",
            "comment": "Minto 1997 for a 40 year old of 70 kg and 175 cm; keo 0.595/min (Minto 1997)",
            "unitfactor": 1000,
            "lambda1": 1.03, "lambda2": 0.1068, "lambda3": 0.01357,
            "a1": 0.8889, "a2": 0.1102, "v1": 0.073, "keo": 0.595, "kn": 1,
            "effects": "at the peak of 1 ug/kg: heart rate -10 %, ventilation drive -90 %, tidal volume to rate +100 %, chemoreflex gain -90 %; vagal slowing; the opioid breathing pattern",
            "alpha": [-111.1, 0, 0, 0, 0, -1000, 1111, 0],
            "betacardiac": 0, "betarespiratory": -1000,
            "edmin": 0.0001, "edmax": 0.002
        },
        {
            "name": "alfentanil",
            "comment": "Maitre 1987 (central volume 0.111 L/kg); keo 0.77/min (Scott 1985)",
            "unitfactor": 1000,
            "lambda1": 0.2152, "lambda2": 0.02399, "lambda3": 0.007523,
            "a1": 0.7546, "a2": 0.1567, "v1": 0.111, "keo": 0.77, "kn": 1,
            "effects": "at the peak of 20 ug/kg: heart rate -10 %, ventilation drive -90 %, tidal volume to rate +100 %, chemoreflex gain -90 %; vagal slowing; the opioid breathing pattern",
            "alpha": [-5.556, 0, 0, 0, 0, -50, 55.56, 0],
            "betacardiac": 0, "betarespiratory": -50,
            "edmin": 0.002, "edmax": 0.04
        },
        {
            "name": "succinylcholine",
            "comment": "one exponential with the plasma hydrolysis half-life of 47 s (after Torda 1997), central volume 0.04 L/kg; keo 0.25/min, chosen for a complete block within 60 to 90 s",
            "unitfactor": 1,
            "lambda1": 0.8887, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 0.04, "keo": 0.25, "kn": 1,
            "effects": "at the peak of 1 mg/kg: twitch depression +250; twitch depression in percent (the model clamps at 100): complete block down to 40 % of the peak effect, none below the threshold",
            "alpha": [0, 0, 0, 0, 0, 0, 0, 277.8],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.1, "edmax": 2
        },
        {
            "name": "rocuronium",
            "comment": "after Wierda 1991 (central volume 0.045 L/kg); keo 0.168/min (after Wierda 1991)",
            "unitfactor": 1,
            "lambda1": 0.4297, "lambda2": 0.04085, "lambda3": 0.007405,
            "a1": 0.766, "a2": 0.2115, "v1": 0.045, "keo": 0.168, "kn": 1,
            "effects": "at the peak of 0.6 mg/kg: twitch depression +250; twitch depression in percent; below the threshold the residual receptor blockade of the PK model takes over",
            "alpha": [0, 0, 0, 0, 0, 0, 0, 463],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.06, "edmax": 1.2
        },
        {
            "name": "vecuronium",
            "comment": "two compartments, clearance 5.5 mL/kg/min and central volume 0.05 L/kg (after Fisher 1985); keo 0.17/min, chosen for an onset of 3 to 5 min",
            "unitfactor": 1,
            "lambda1": 0.4347, "lambda2": 0.02531, "lambda3": 0,
            "a1": 0.8175, "a2": 0.1825, "v1": 0.05, "keo": 0.17, "kn": 1,
            "effects": "at the peak of 0.1 mg/kg: twitch depression +250; twitch depression in percent, as rocuronium",
            "alpha": [0, 0, 0, 0, 0, 0, 0, 2941],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.015, "edmax": 0.2
        },
        {
            "name": "atracurium",
            "comment": "two exponentials with the half-lives 2 min and 20 min, central volume 0.06 L/kg (after Ward and Weatherley 1983); keo 0.12/min, chosen for an onset of 3 to 4 min",
            "unitfactor": 1,
            "lambda1": 0.3466, "lambda2": 0.03466, "lambda3": 0,
            "a1": 0.6, "a2": 0.4, "v1": 0.06, "keo": 0.12, "kn": 1,
            "effects": "at the peak of 0.5 mg/kg: twitch depression +250; twitch depression in percent, as rocuronium",
            "alpha": [0, 0, 0, 0, 0, 0, 0, 625],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.1, "edmax": 1
        },
        {
            "name": "neostigmine",
            "comment": "two exponentials with the half-lives 3 min and 77 min (after Cronnelly 1979); keo 0.1/min, chosen for the peak antagonism at 7 to 10 min",
            "unitfactor": 1000,
            "lambda1": 0.231, "lambda2": 0.009002, "lambda3": 0,
            "a1": 0.6, "a2": 0.4, "v1": 0.2, "keo": 0.1, "kn": 1,
            "effects": "at the peak of 0.05 mg/kg: heart rate -25 %, twitch depression -40; muscarinic slowing of the heart; a negative twitch depression antagonises that of a relaxant (the blockade model also reads it by name and clears a shallow block)",
            "alpha": [-5.102, 0, 0, 0, 0, 0, 0, -816.3],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.001, "edmax": 0.1
        },
        {
            "name": "edrophonium",
            "comment": "two exponentials with the half-lives 2 min and 110 min (after Morris 1981); keo 0.5/min, chosen for the peak antagonism at 1 to 2 min",
            "unitfactor": 1,
            "lambda1": 0.3466, "lambda2": 0.006301, "lambda3": 0,
            "a1": 0.6, "a2": 0.4, "v1": 0.2, "keo": 0.5, "kn": 1,
            "effects": "at the peak of 0.5 mg/kg: heart rate -25 %, twitch depression -40; muscarinic slowing; antagonism of the twitch depression of a relaxant, as neostigmine",
            "alpha": [-0.5102, 0, 0, 0, 0, 0, 0, -81.63],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.01, "edmax": 1
        },
        {
            "name": "atropine",
            "comment": "two exponentials with the half-lives 1 min and 2.5 h (after Hinderling 1985); keo 0.3/min, chosen for the peak heart rate at 2 to 4 min",
            "unitfactor": 1000,
            "lambda1": 0.6931, "lambda2": 0.004621, "lambda3": 0,
            "a1": 0.8, "a2": 0.2, "v1": 0.2, "keo": 0.3, "kn": 1,
            "effects": "at the peak of 0.6 mg: heart rate +45 %; vagal block raises the rate",
            "alpha": [35.71, 0, 0, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.0014, "edmax": 0.028
        },
        {
            "name": "glycopyrrolate",
            "comment": "two exponentials with the half-lives 3 min and 60 min (after Ali-Melkkila 1993); keo 0.2/min, chosen for the peak heart rate at 3 to 5 min",
            "unitfactor": 1000,
            "lambda1": 0.231, "lambda2": 0.01155, "lambda3": 0,
            "a1": 0.7, "a2": 0.3, "v1": 0.15, "keo": 0.2, "kn": 1,
            "effects": "at the peak of 0.2 mg: heart rate +30 %; vagal block raises the rate",
            "alpha": [111.1, 0, 0, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.0003, "edmax": 0.006
        },
        {
            "name": "adrenaline",
            "comment": "one exponential with the plasma half-life of 2.5 min (after Clutter 1980); keo 1/min",
            "unitfactor": 1000,
            "lambda1": 0.2773, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 0.1, "keo": 1, "kn": 1,
            "effects": "at the peak of 1 mg: heart rate +100 %, contractility +100 %, systemic resistance +200 %; beta and alpha stimulation: rate, contractility and resistance rise",
            "alpha": [70.28, 70.28, 140.6, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.000072, "edmax": 0.0143
        },
        {
            "name": "noradrenaline",
            "comment": "one exponential with the plasma half-life of 2.4 min (after Beloeil 2005); keo 1/min",
            "unitfactor": 1000,
            "lambda1": 0.2888, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 0.1, "keo": 1, "kn": 1,
            "effects": "at the peak of 0.1 ug/kg/min at steady state: contractility +30 %, systemic resistance +180 %; alpha stimulation raises resistance, beta1 contractility; the baroreflex holds the rate",
            "alpha": [0, 554, 3324, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.000029, "edmax": 0.00228
        },
        {
            "name": "phenylephrine",
            "comment": "two exponentials with the half-lives 5 min and 2.5 h (after Hengstmann 1982); keo 0.5/min",
            "unitfactor": 1000,
            "lambda1": 0.1386, "lambda2": 0.004621, "lambda3": 0,
            "a1": 0.8, "a2": 0.2, "v1": 0.1, "keo": 0.5, "kn": 1,
            "effects": "at the peak of 100 ug: systemic resistance +100 %, venous unstressed volume -5 %; alpha stimulation raises resistance and narrows the veins; the baroreflex slows the heart",
            "alpha": [0, 0, 751.9, -37.59, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.00007, "edmax": 0.0056
        },
        {
            "name": "ephedrine",
            "comment": "two exponentials with the half-lives 6 min and 4 h (after Pickup 1976); keo 0.3/min",
            "unitfactor": 1000,
            "lambda1": 0.1155, "lambda2": 0.002773, "lambda3": 0,
            "a1": 0.5, "a2": 0.5, "v1": 0.3, "keo": 0.3, "kn": 1,
            "effects": "at the peak of 10 mg: heart rate +30 %, contractility +30 %, systemic resistance +30 %; indirect sympathomimetic: rate, contractility and resistance rise a little",
            "alpha": [2.256, 2.256, 2.256, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.007, "edmax": 0.56
        },
        {
            "name": "vasopressin",
            "comment": "one exponential with the plasma half-life of 10 to 20 min given by the pharmacology references; keo 0.5/min; doses are given in units, which the PK model divides by 40",
            "unitfactor": 1,
            "lambda1": 0.04621, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 0.14, "keo": 0.5, "kn": 1,
            "effects": "at the peak of 2 units: systemic resistance +130 %; V1 vasoconstriction raises resistance",
            "alpha": [0, 0, 1955, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.000035, "edmax": 0.0028
        },
        {
            "name": "dopamine",
            "comment": "one exponential with the plasma half-life of about 2 min given by the pharmacology references; keo 1/min",
            "unitfactor": 1000,
            "lambda1": 0.3466, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 0.1, "keo": 1, "kn": 1,
            "effects": "at the peak of 5 ug/kg/min at steady state: heart rate +35 %, contractility +100 %, venous unstressed volume -15 %; beta1 stimulation raises contractility and rate, venoconstriction raises the venous return",
            "alpha": [14.74, 42.11, 0, -6.316, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.00125, "edmax": 0.1
        },
        {
            "name": "dobutamine",
            "comment": "one exponential with the plasma half-life of 2.4 min (after Kates 1978); keo 1/min",
            "unitfactor": 1000,
            "lambda1": 0.2888, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 0.1, "keo": 1, "kn": 1,
            "effects": "at the peak of 5 ug/kg/min at steady state: heart rate +35 %, contractility +150 %, systemic resistance -15 %, venous unstressed volume -20 %; beta1 stimulation raises contractility and rate, beta2 lowers resistance a little",
            "alpha": [14.74, 63.16, -6.316, -8.421, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.00125, "edmax": 0.1
        },
        {
            "name": "esmolol",
            "comment": "two exponentials with the half-lives 2 min and 9 min (after Sum 1983); keo 0.5/min",
            "unitfactor": 1,
            "lambda1": 0.3466, "lambda2": 0.07702, "lambda3": 0,
            "a1": 0.5, "a2": 0.5, "v1": 0.3, "keo": 0.5, "kn": 1,
            "effects": "at the peak of 0.5 mg/kg: heart rate -20 %, contractility -15 %; beta1 block lowers rate and contractility",
            "alpha": [-0.4211, -0.3158, 0, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.025, "edmax": 2
        },
        {
            "name": "metoprolol",
            "comment": "two exponentials with the half-lives 10 min and 3.5 h (after Regardh 1980); keo 0.1/min, chosen for the peak rate fall at 10 to 20 min",
            "unitfactor": 1000,
            "lambda1": 0.06931, "lambda2": 0.003301, "lambda3": 0,
            "a1": 0.5, "a2": 0.5, "v1": 0.5, "keo": 0.1, "kn": 1,
            "effects": "at the peak of 5 mg: heart rate -15 %, contractility -10 %; beta1 block lowers rate and contractility",
            "alpha": [-2.256, -1.504, 0, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.0035, "edmax": 0.28
        },
        {
            "name": "labetalol",
            "comment": "two exponentials with the half-lives 8 min and 5.5 h (after McNeil 1979); keo 0.2/min, chosen for the peak pressure fall at 5 to 15 min",
            "unitfactor": 1000,
            "lambda1": 0.08664, "lambda2": 0.0021, "lambda3": 0,
            "a1": 0.6, "a2": 0.4, "v1": 0.5, "keo": 0.2, "kn": 1,
            "effects": "at the peak of 20 mg: heart rate -25 %, contractility -5 %, systemic resistance -35 %; alpha1 block lowers resistance, beta block the rate",
            "alpha": [-0.8772, -0.1754, -1.228, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.015, "edmax": 1.2
        },
        {
            "name": "lidocaine",
            "comment": "three exponentials with the half-lives 1.9 min, 33 min and 2.2 h (after Tucker and Boas 1971); keo 0.16/min",
            "unitfactor": 1000,
            "lambda1": 0.37, "lambda2": 0.021, "lambda3": 0.0053,
            "a1": 0.55, "a2": 0.33, "v1": 0.5, "keo": 0.16, "kn": 1,
            "effects": "at the peak of 1.5 mg/kg: heart rate -3 %, contractility -5 %; at this dose a slight negative inotropic and chronotropic effect only",
            "alpha": [-0.02105, -0.03509, 0, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.075, "edmax": 6
        },
        {
            "name": "amiodarone",
            "comment": "three exponentials with the half-lives 6 min, 1.6 h and 4.4 days (after Holt 1983); keo 0.03/min",
            "unitfactor": 1000,
            "lambda1": 0.12, "lambda2": 0.0074, "lambda3": 0.00011,
            "a1": 0.7, "a2": 0.2, "v1": 1.6, "keo": 0.03, "kn": 1,
            "effects": "at the peak of 300 mg: heart rate -25 %, contractility -10 %, systemic resistance -30 %; vasodilation and slowing of the sinus rate",
            "alpha": [-0.0612, -0.02448, -0.07344, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.215, "edmax": 17.2
        },
        {
            "name": "adenosine",
            "comment": "one exponential with the plasma half-life of under 10 s given by the pharmacology references; keo 3/min",
            "unitfactor": 1000,
            "lambda1": 4.621, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 0.05, "keo": 3, "kn": 1,
            "effects": "at the peak of 6 mg: heart rate -60 %; a brief, deep slowing of the rate",
            "alpha": [-7.344, 0, 0, 0, 0, 0, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0.0043, "edmax": 0.344
        },
        {
            "name": "naloxone",
            "comment": "two exponentials with the half-lives 4 min and 64 min (after Ngai 1976); keo 0.5/min, chosen for an onset within 2 min",
            "unitfactor": 1000,
            "lambda1": 0.1733, "lambda2": 0.01083, "lambda3": 0,
            "a1": 0.6, "a2": 0.4, "v1": 0.3, "keo": 0.5, "kn": 1,
            "effects": "at the peak of 0.4 mg: ventilation drive +35 %, tidal volume to rate -40 %, chemoreflex gain +40 %; opposes the opioid breathing pattern; the effects add, so the weights match a saturated opioid effect and given alone it raises the drive a little",
            "alpha": [0, 0, 0, 0, 0, 64.64, -73.87, 0],
            "betacardiac": 0, "betarespiratory": 73.87,
            "edmin": 0.000285, "edmax": 0.0057
        },
        {
            "name": "flumazenil",
            "comment": "two exponentials with the half-lives 5 min and 50 min (after Klotz 1985); keo 0.4/min, chosen for an onset within 2 min",
            "unitfactor": 1000,
            "lambda1": 0.1386, "lambda2": 0.01386, "lambda3": 0,
            "a1": 0.6, "a2": 0.4, "v1": 0.3, "keo": 0.4, "kn": 1,
            "effects": "at the peak of 0.3 mg: systemic resistance +10 %, ventilation drive +50 %, tidal volume to rate -30 %, chemoreflex gain +60 %; opposes the benzodiazepine effects, as naloxone does for the opioids",
            "alpha": [0, 0, 24.48, 0, 0, 122.4, -73.44, 0],
            "betacardiac": 0, "betarespiratory": 146.9,
            "edmin": 0.000215, "edmax": 0.0043
        },
        {
            "name": "N2O",
            "comment": "anaesthetic gas: the PK model reads its arterial partial pressure, so it has no compartments; its effect is the partial pressure in percent of an atmosphere",
            "unitfactor": 1,
            "lambda1": 0, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 1, "keo": 0, "kn": 1,
            "effects": "at the peak of 50 %: contractility -5 %, systemic resistance +3 %, ventilation drive -10 %; slight myocardial depression balanced by sympathetic stimulation; slight respiratory depression",
            "alpha": [0, -0.001, 0.0006, 0, 0, -0.002, 0, 0],
            "betacardiac": 0, "betarespiratory": 0,
            "edmin": 0, "edmax": 70
        },
        {
            "name": "ISOFLURANE",
            "comment": "anaesthetic gas: the PK model reads its arterial partial pressure, so it has no compartments; its effect is the partial pressure in percent of an atmosphere",
            "unitfactor": 1,
            "lambda1": 0, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 1, "keo": 0, "kn": 1,
            "effects": "at the peak of 1 MAC, 1.15 %: heart rate +10 %, contractility -20 %, systemic resistance -110 %, venous unstressed volume +10 %, ventilation drive -50 %, tidal volume to rate -50 %, baroreflex gain -60 %, chemoreflex gain -50 %; vasodilation lowers the pressure, a blunted baroreflex; respiratory depression with rapid shallow breaths",
            "alpha": [0.08696, -0.1739, -0.9565, 0.08696, 0, -0.4348, -0.4348, 0],
            "betacardiac": -0.5217, "betarespiratory": -0.4348,
            "edmin": 0, "edmax": 2.3
        },
        {
            "name": "SEVOFLURANE",
            "comment": "anaesthetic gas: the PK model reads its arterial partial pressure, so it has no compartments; its effect is the partial pressure in percent of an atmosphere",
            "unitfactor": 1,
            "lambda1": 0, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 1, "keo": 0, "kn": 1,
            "effects": "at the peak of 1 MAC, 2 %: contractility -30 %, systemic resistance -80 %, venous unstressed volume +10 %, ventilation drive -50 %, tidal volume to rate -50 %, baroreflex gain -60 %, chemoreflex gain -50 %; vasodilation and myocardial depression lower the pressure; respiratory depression with rapid shallow breaths",
            "alpha": [0, -0.15, -0.4, 0.05, 0, -0.25, -0.25, 0],
            "betacardiac": -0.3, "betarespiratory": -0.25,
            "edmin": 0, "edmax": 4
        },
        {
            "name": "ENFLURANE",
            "comment": "anaesthetic gas: the PK model reads its arterial partial pressure, so it has no compartments; its effect is the partial pressure in percent of an atmosphere",
            "unitfactor": 1,
            "lambda1": 0, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 1, "keo": 0, "kn": 1,
            "effects": "at the peak of 1 MAC, 1.7 %: heart rate +5 %, contractility -60 %, systemic resistance -100 %, venous unstressed volume +10 %, ventilation drive -60 %, tidal volume to rate -50 %, baroreflex gain -60 %, chemoreflex gain -60 %; myocardial depression and vasodilation; respiratory depression",
            "alpha": [0.02941, -0.3529, -0.5882, 0.05882, 0, -0.3529, -0.2941, 0],
            "betacardiac": -0.3529, "betarespiratory": -0.3529,
            "edmin": 0, "edmax": 3.4
        },
        {
            "name": "HALOTHANE",
            "comment": "anaesthetic gas: the PK model reads its arterial partial pressure, so it has no compartments; its effect is the partial pressure in percent of an atmosphere",
            "unitfactor": 1,
            "lambda1": 0, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 1, "keo": 0, "kn": 1,
            "effects": "at the peak of 1 MAC, 0.75 %: heart rate -50 %, contractility -110 %, systemic resistance -60 %, venous unstressed volume +10 %, ventilation drive -50 %, tidal volume to rate -50 %, baroreflex gain -90 %, chemoreflex gain -50 %; myocardial depression and vagal slowing with a strongly blunted baroreflex; respiratory depression",
            "alpha": [-0.6667, -1.467, -0.8, 0.1333, 0, -0.6667, -0.6667, 0],
            "betacardiac": -1.2, "betarespiratory": -0.6667,
            "edmin": 0, "edmax": 1.5
        },
        {
            "name": "DESFLURANE",
            "comment": "anaesthetic gas: the PK model reads its arterial partial pressure, so it has no compartments; its effect is the partial pressure in percent of an atmosphere",
            "unitfactor": 1,
            "lambda1": 0, "lambda2": 0, "lambda3": 0,
            "a1": 1, "a2": 0, "v1": 1, "keo": 0, "kn": 1,
            "effects": "at the peak of 1 MAC, 6 %: heart rate +15 %, contractility -15 %, systemic resistance -90 %, venous unstressed volume +10 %, ventilation drive -50 %, tidal volume to rate -50 %, baroreflex gain -60 %, chemoreflex gain -50 %; vasodilation with a rising rate; respiratory depression",
            "alpha": [0.025, -0.025, -0.15, 0.01667, 0, -0.08333, -0.08333, 0],
            "betacardiac": -0.1, "betarespiratory": -0.08333,
            "edmin": 0, "edmax": 12
        }
    ]
}');
