// The client-write ranges, one row per variable: {name, minimum, maximum,
// reason}, sorted by name in strcmp order. A row bounds what enters the
// patient from outside, never the model's equations: at the edges of its
// row, alone and with every other row at its edges (every row at its
// minimum, every row at its maximum, the two lung flows at like and unlike
// edges, seeded mixes), by a set and by an override, the adult and the
// childbirth patient stay finite and plausible for a minute of patient
// time (the edge sweep of ModelEngine/modelsets/tests). Each reason names
// what its bound protects. Where rows act together (the inspired agents
// beside FIO2, the two lung flows, the fluid rates) each row's own bound is
// set so that all of them at their edges together still hold, so no bound
// joins two rows. Where a row and the variable catalogue both bound a name,
// both apply, the row first and the catalogue on the patient's write, so
// the narrower holds; no row names a variable the catalogue bounds today
// (HR, RR and the compliance, contractility and bronchial factors are the
// catalogue's alone).
#include "VESOClientRange.h"

const veso_client_range veso_client_range_table[VESO_CLIENT_RANGE_ROWS] = {
    {"AORTIC_VALVE_RES_FACTOR", 0.5f, 20.0f, "a factor on the valve's resistance, from a valve wider than normal to critical stenosis; at 0 or below the flow law reverses and the circulation fails, and with the compliances and an outside mean pressure at their edges a lower factor lifts the systolic pressure past 400"},
    {"ART_TEMP", 20.0f, 45.0f, "arterial blood temperature in degrees C, from deep hypothermia to the highest fever; the gas solubilities are fitted in this span"},
    {"CO2_PRODUCTION_FACTOR", 0.0f, 4.0f, "a factor on the body's CO2 production, up to a fourfold hypermetabolic crisis; beside the largest oxygen consumption and quotient a larger one drives the end-tidal CO2 past 200 mmHg within a minute"},
    {"CONSO2", 0.0f, 2000.0f, "oxygen consumption in ml/min, up to an eightfold resting adult's; beside the largest CO2 factor and quotient a larger one drives the end-tidal CO2 past 200 mmHg within a minute"},
    {"FAL", -800.0f, 800.0f, "left lung airflow in ml/s, a ventilated or a deep breath; the gas exchange takes a tick's inflow (12 ms) into the lung's gas, and the lung model lets a lung empty to 10 ml, so a larger flow brings more in a tick than an emptied lung holds and its gas pressures swing without bound"},
    {"FAR", -800.0f, 800.0f, "right lung airflow in ml/s, a ventilated or a deep breath; the gas exchange takes a tick's inflow (12 ms) into the lung's gas, and the lung model lets a lung empty to 10 ml, so a larger flow brings more in a tick than an emptied lung holds and its gas pressures swing without bound"},
    {"FHR_VARIABILITY", 0.0f, 40.0f, "fetal heart rate variability in beats/min, beyond a saltatory pattern; with the fetal circulation's factors at their edges a larger one drives the fetal heart rate's baseline not finite"},
    {"FIDES", 0.0f, 100.0f, "inspired desflurane in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FIENFL", 0.0f, 100.0f, "inspired enflurane in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FIHALO", 0.0f, 100.0f, "inspired halothane in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FIISO", 0.0f, 100.0f, "inspired isoflurane in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FIN2O", 0.0f, 100.0f, "inspired nitrous oxide in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FISEVO", 0.0f, 100.0f, "inspired sevoflurane in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FRC", 1000.0f, 5000.0f, "functional residual capacity in ml, from stiff small lungs to severe hyperinflation; a larger one leaves the resting lungs so far below it that the intrathoracic pressure takes the diastolic pressure of a failing heart below -5"},
    {"HEMOGLOBIN", 1.0f, 25.0f, "haemoglobin in g/dl, from exsanguination to extreme polycythaemia; the oxygen content law is fitted in this span"},
    {"IUP_F", 0.0f, 75.0f, "intrauterine pressure in mmHg, a strong contraction's peak; where it passes the mother's mean arterial pressure the intervillous inflow reverses, and held above that of a failing circulation it empties the intervillous space and the fetal gas values are not finite"},
    {"LEFT_IPL_VOL", 0.0f, 3000.0f, "left pleural air or fluid in ml, a tension pneumothorax or a massive haemothorax; more lifts the intrathoracic pressure so far that, with chest compressions, the central venous pressure passes 100"},
    {"LVCOMPF", 0.25f, 2.5f, "a factor on the left ventricle's compliance; at 0 or below the ventricle has no volume, and a larger one with the valves' lowest resistances lets the ventricle fill and eject to a systolic pressure past 400"},
    {"L_LUNG_VOL", 200.0f, 4000.0f, "left lung volume in ml, from a near-collapsed lung to a whole one; the gas exchange takes a tick's inflow into this volume, and below it the inflow of a breath at the largest mouth pressure (about 65 ml a tick) is more than it holds"},
    {"MAP", 40.0f, 100.0f, "mean arterial pressure in mmHg that the reflexes and the placenta read; below the largest intrauterine pressure the intervillous inflow reverses, and above it the reflexes, reading a high pressure, slow and dilate a failing circulation until the diastolic pressure falls below -5"},
    {"MITRAL_VALVE_RES_FACTOR", 0.5f, 20.0f, "a factor on the valve's resistance, from a valve wider than normal to critical stenosis; at 0 or below the flow law reverses and the circulation fails, and with the compliances and an outside mean pressure at their edges a lower factor lifts the systolic pressure past 400"},
    {"MVP", 0.0f, 100.0f, "maternal venous pressure in mmHg"},
    {"ODFACTOR_F", 0.0f, 4.0f, "a factor on the fetal oxygen debt's pace; it scales the step of the fetal oxygen balance, and a larger one makes that step overshoot and the fetal gas pressures not finite"},
    {"PCC", 0.0f, 80.0f, "chest compression pressure in mmHg (a CPR board gives 40 a centimetre of depth, so the pressure is held at that of 2 cm); three quarters of it reaches the intrathoracic pressure, and beside an effusion and pleural air at their edges more lifts the central venous pressure past 100"},
    {"PM", -20.0f, 40.0f, "pressure at the mouth in mmHg, a ventilator's or rescuer's breath of up to 54 cmH2O and a gasp of 27 cmH2O on a closed airway; a larger one pushes more than 65 ml a tick into each lung, and a lower one, held, keeps the lungs so far below a large residual capacity that the intrathoracic pressure takes the diastolic pressure of a failing heart below -5"},
    {"PULMONIC_VALVE_RES_FACTOR", 0.5f, 20.0f, "a factor on the valve's resistance, from a valve wider than normal to critical stenosis; at 0 or below the flow law reverses and the circulation fails"},
    {"RIGHT_IPL_VOL", 0.0f, 3000.0f, "right pleural air or fluid in ml, a tension pneumothorax or a massive haemothorax; more lifts the intrathoracic pressure so far that, with chest compressions, the central venous pressure passes 100"},
    {"RQ", 0.7f, 1.3f, "respiratory quotient, from fat burning to lipogenesis; beside the largest consumption and CO2 factor a larger one drives the end-tidal CO2 past 200 mmHg"},
    {"RVCOMPF", 0.25f, 2.5f, "a factor on the right ventricle's compliance; at 0 or below the ventricle has no volume, and a larger one with the valves' lowest resistances lets the heart fill and eject to a systolic pressure past 400"},
    {"R_LUNG_VOL", 200.0f, 4000.0f, "right lung volume in ml, from a near-collapsed lung to a whole one; the gas exchange takes a tick's inflow into this volume, and below it the inflow of a breath at the largest mouth pressure (about 65 ml a tick) is more than it holds"},
    {"SAO2", 0.0f, 100.0f, "arterial oxygen saturation in percent, the whole scale"},
    {"SF", 0.0f, 1.0f, "the shunt as a fraction of the pulmonary flow, none to all"},
    {"TAMPONADE", 0.0f, 400.0f, "pericardial fluid in ml; the pericardium is fixed (587 ml) and its pressure adds to the ventricles' ejection drive, so beyond about 570 ml, less the chambers' floors of a tenth of their unstressed volumes, it keeps a positive pressure on an empty heart and the cardiac output rises; 400 with the chambers at their largest leaves that margin and keeps the central venous pressure below 100"},
    {"UBLM", 0.0f, 10.0f, "maternal uterine blood loss in ml/s, a massive postpartum haemorrhage of 0.6 l a minute; with the blood loss at its largest beside it, a faster loss takes the diastolic pressure below -5 within a minute"},
    {"UCCFACTOR", 0.0f, 10.0f, "a factor on the umbilical cord's compression; with the fetal circulation's other factors at their edges a larger one drives the fetal values not finite"},
    {"UCFACTOR", 0.0f, 4.0f, "a factor on the umbilical circulation; with the intrauterine and outside mean pressures at their edges a larger one drives the intervillous gas pressures not finite"},
    {"VENOUS_CO2_SHIFT", -50.0f, 50.0f, "a shift of the venous CO2 partial pressure in mmHg"},
    {"VLAU", 0.0f, 100.0f, "the left atrium's unstressed volume in ml, up to a dilated chamber's; the four chambers at their largest keep their floors (a tenth of it) and the largest effusion inside the fixed pericardium, and the cardiac output not above the standard patient's"},
    {"VLVU", 0.0f, 100.0f, "the left ventricle's unstressed volume in ml, up to a dilated chamber's; the four chambers at their largest keep their floors (a tenth of it) and the largest effusion inside the fixed pericardium, and the cardiac output not above the standard patient's"},
    {"VRAU", 0.0f, 100.0f, "the right atrium's unstressed volume in ml, up to a dilated chamber's; the four chambers at their largest keep their floors (a tenth of it) and the largest effusion inside the fixed pericardium, and the cardiac output not above the standard patient's"},
    {"VRVU", 0.0f, 100.0f, "the right ventricle's unstressed volume in ml, up to a dilated chamber's; the four chambers at their largest keep their floors (a tenth of it) and the largest effusion inside the fixed pericardium, and the cardiac output not above the standard patient's"},
    {"ppCO2ap", 0.0f, 200.0f, "arterial CO2 partial pressure in mmHg, the end-tidal band"},
    {"ppCO2lung", 0.0f, 200.0f, "alveolar CO2 partial pressure in mmHg, the end-tidal band"},
    {"ppCO2vp", 0.0f, 200.0f, "venous CO2 partial pressure in mmHg, the end-tidal band"},
    {"ppENFvp", 0.0f, 760.0f, "venous enflurane partial pressure in mmHg, at most the ambient pressure"},
    {"ppHALvp", 0.0f, 760.0f, "venous halothane partial pressure in mmHg, at most the ambient pressure"},
    {"ppISOvp", 0.0f, 760.0f, "venous isoflurane partial pressure in mmHg, at most the ambient pressure"},
    {"ppN2Ovp", 0.0f, 760.0f, "venous nitrous oxide partial pressure in mmHg, at most the ambient pressure"},
    {"ppO2ap", 0.0f, 760.0f, "arterial oxygen partial pressure in mmHg, at most the ambient pressure"},
    {"ppO2lung", 0.0f, 760.0f, "alveolar oxygen partial pressure in mmHg, at most the ambient pressure"},
    {"ppO2vp", 0.0f, 760.0f, "venous oxygen partial pressure in mmHg, at most the ambient pressure"},
    {"ppSEVvp", 0.0f, 760.0f, "venous sevoflurane partial pressure in mmHg, at most the ambient pressure"},
    {"thermoflow", 0.0f, 1000.0f, "thermodilution injectate flow in ml/s; held at its largest it keeps the blood temperature within 15 .. 46 C for a minute"},
    {"user_coli", 0.0f, 25.0f, "colloid infusion in ml/s, a rapid infuser's 1.5 l a minute; beside the other fluid rates at their largest the central venous pressure stays below 100 for a minute"},
    {"user_cryi", 0.0f, 25.0f, "crystalloid infusion in ml/s, a rapid infuser's 1.5 l a minute; beside the other fluid rates at their largest the central venous pressure stays below 100 for a minute"},
    {"user_fl", 0.0f, 10.0f, "plasma fluid loss in ml/s, a burn's or a bowel's of 600 ml a minute; a faster loss concentrates the blood to a haemoglobin past 30 within a minute"},
    {"user_prbci", 0.0f, 25.0f, "red cell infusion in ml/s, a rapid infuser's 1.5 l a minute; beside the other fluid rates at their largest the central venous pressure stays below 100 for a minute"},
    {"user_vethv", 0.0f, 20.0f, "blood loss in ml/s, a torn great vessel's 1.2 l a minute; with the uterine loss at its largest beside it, a faster loss takes the diastolic pressure below -5 within a minute"},
    {"user_wbi", 0.0f, 25.0f, "whole blood infusion in ml/s, a rapid infuser's 1.5 l a minute; beside the other fluid rates at their largest the central venous pressure stays below 100 for a minute"},
};
