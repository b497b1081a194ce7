// The client-write ranges, one row per variable: {name, minimum, maximum,
// reason}, sorted by name in strcmp order. A row bounds what enters the
// patient from outside, never the model's equations, and keeps out only
// what breaks a model: a value at which a patient's computed values are not
// finite or leave their physical limits (heart rate 0 to 350, arterial
// pressures -30 to 600 and -30 to 400, cardiac output 0 to 1000 ml/s,
// saturation 0 to 100, end-tidal CO2 0 to 200, central venous pressure -50
// to 300, blood temperature 15 to 46 C, haemoglobin 0 to 30).
//
// How the rows were found: every variable a client may publish on the
// adult and the childbirth patient was held and loaded alone at 1e38,
// -1e38, 1e6, -1e6 and 0 for a minute of patient time; each name that left
// the limits got a row, the widest round bound at which it stays inside
// them, never narrower than the quantity's own span (a share, a partial
// pressure of at most the ambient pressure, a temperature blood can have)
// nor than what a model or a monitor shows for it. A reading held from
// outside (a pressure, the cardiac output, the end-tidal CO2, the blood
// temperature) is what every client and model reads, so its row is the
// reading's own span. Then the rows together at their edges (every row at
// its minimum, every row at its maximum, the two lung flows at like and
// unlike edges, the largest breath into the smallest lungs, the inspired
// agents beside pure oxygen, seeded mixes), by a set and by an override,
// narrowed the rows whose edges broke a model together, each no more than
// the mix needed (the sweeps of ModelEngine/modelsets/tests). Where a value
// training needs broke a model, the model was mended instead. Each reason
// names the fault its bound keeps out.
//
// Where rows act together (the inspired agents beside FIO2, the two lung
// flows, the fluid rates) each row's own bound is set so that all of them
// at their edges together still hold, so no bound joins two rows. Where a
// row and the variable catalogue both bound a name, both apply, the row
// first and the catalogue on the patient's write, so the narrower holds.
#include "VESOClientRange.h"

// Holds constant data and runs nothing: each row pairs a variable's name with the lowest and
// highest value let in for it. strcmp order goes by character code, so capitals precede '_' and
// '_' precedes small letters: LV_CONTRACTILITY_FACTOR stands before L_LUNG_VOL, and Tra before
// bloodTemp. A new row must go in at its sorted place, and VESO_CLIENT_RANGE_ROWS must grow with
// it: too many rows do not compile, too few leave zero-filled rows at the end. Bounds can rest on
// one another, so check the reasons first: FAL at 800 ml/s brings 800 * 0.012 = 9.6 ml a tick,
// just under the 10 ml an emptied lung holds.
const veso_client_range veso_client_range_table[VESO_CLIENT_RANGE_ROWS] = {
    {"AORTIC_VALVE_RES_FACTOR", 0.5f, 20.0f, "a factor on the valve's resistance, from a valve wider than normal to critical stenosis; at 0 the flow law divides by zero and below it reverses, and the circulation fails"},
    {"ART_TEMP", 20.0f, 45.0f, "arterial blood temperature in degrees C, from deep hypothermia to the highest fever; the gas solubilities are fitted in this span"},
    {"BP_DIA", -30.0f, 400.0f, "the diastolic pressure in mmHg held from outside is the reading every client and model takes, so it is held to the physical span of a diastolic pressure; a stored one far past it makes the pulse contour's mean pressure infinite within seconds"},
    {"BP_SYS", -30.0f, 600.0f, "the systolic pressure in mmHg held from outside is the reading every client and model takes, so it is held to the physical span of a systolic pressure; a stored one far past it makes the pulse contour's mean pressure infinite within seconds"},
    {"BR_MAX_PRESSURE", 80.0f, 120.0f, "the top of the baroreflex's activation curve in mmHg, from a reflex reset low to one reset high; below the curve's foot (72 mmHg) the curve turns over, and at 1 or at 130, beside the strongest contractility, the fastest blood infusions and an outside mean pressure at its lowest, the reflex's drive takes the diastolic pressure past 400 within a minute"},
    {"CHESTWALL_COM_FACTOR", 0.25f, 10.0f, "a factor on the chest wall's compliance, from a chest wall four times stiffer than normal; at 0 it has none and the central venous line's pressure is infinite at once, and below a fifth, beside the largest residual capacity, a pleural space at its fullest or the stiffest lung, the intrathoracic pressure takes the central venous pressure past 300 or below -50 within ten ticks"},
    {"CO", 0.0f, 500.0f, "the cardiac output in ml/s held from outside is the reading every client and model reads, held to 30 l a minute, past any heart's; beside the highest arterial temperature a held 1000 keeps the blood temperature past 46 C, and one stored near the float range makes the cardiac output values infinite at once"},
    {"CO2_PRODUCTION_FACTOR", 0.0f, 8.0f, "a factor on the body's CO2 production, up to an eightfold hypermetabolic crisis; beside the largest oxygen consumption and quotient and the least venous return, 10 drives the end-tidal CO2 past 200 mmHg within a minute"},
    {"CONSO2", 0.0f, 2000.0f, "oxygen consumption in ml/min, up to an eightfold resting adult's; beside the largest CO2 factor and quotient a larger one drives the end-tidal CO2 past 200 mmHg within a minute"},
    {"CONTRACTION_AMP", -1000000.0f, 1000000.0f, "the labour's contraction amplitude; stored at 1e20 and more, the contraction generator's amplitude state is not finite in its first tick"},
    {"CONTRACTION_REST", -1000000.0f, 1000000.0f, "the labour's rest between contractions; stored at 1e20 and more, the contraction generator's rest state is not finite in its first tick"},
    {"CVP_NUM", -50.0f, 300.0f, "the central venous pressure in mmHg held from outside is the reading every client and model takes, so it is held to the physical span of a venous pressure"},
    {"DEAD_SPACE_VOL", 2.0f, 1000000.0f, "the airway's dead space in ml; below 2 ml it holds less than a tick's breath and the end-tidal CO2 passes 200 mmHg, and at 0 the mouth's CO2 pressure is infinite"},
    {"EETHA", 0.0f, 70.0f, "the extrathoracic arteries' elastance in mmHg/ml; stored above 70 their volume gives a systolic pressure past 600 within a second, and below 0 the pressures reverse and the cardiac output is not finite"},
    {"EITHA", 0.0f, 8.0f, "the intrathoracic arteries' elastance in mmHg/ml; stored above 8 their volume gives a systolic pressure past 600 at once, and below 0 the cardiac output turns negative"},
    {"EPA", 0.0f, 200.0f, "the pulmonary artery's elastance in mmHg/ml; stored above 200 or below 0 it drives the blood out of the pulmonary artery and the haemoglobin past 30 within seconds, and far past it the venous pressure is infinite"},
    {"ETCO2", 0.0f, 200.0f, "the end-tidal CO2 in mmHg held from outside is the reading every client and model takes, so it is held to the end-tidal band"},
    {"FAL", -800.0f, 800.0f, "left lung airflow in ml/s, a ventilated or a deep breath; the gas exchange takes a tick's inflow (12 ms) into the lung's gas, and the lung model lets a lung empty to 10 ml, so a larger flow brings more in a tick than an emptied lung holds and its gas pressures swing without bound"},
    {"FAR", -800.0f, 800.0f, "right lung airflow in ml/s, a ventilated or a deep breath; the gas exchange takes a tick's inflow (12 ms) into the lung's gas, and the lung model lets a lung empty to 10 ml, so a larger flow brings more in a tick than an emptied lung holds and its gas pressures swing without bound"},
    {"FHR_ACCEL_PER", -1000000.0f, 1000000.0f, "the fetal heart rate's acceleration period; held at 1e38 the acceleration's period state overflows to infinity within a minute"},
    {"FHR_VARIABILITY", 0.0f, 40.0f, "fetal heart rate variability in beats/min, beyond a saltatory pattern; with the fetal circulation's factors at their edges a larger one drives the fetal heart rate's baseline not finite"},
    {"FIDES", 0.0f, 100.0f, "inspired desflurane in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FIENFL", 0.0f, 100.0f, "inspired enflurane in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FIHALO", 0.0f, 100.0f, "inspired halothane in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FIISO", 0.0f, 100.0f, "inspired isoflurane in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FIN2O", 0.0f, 100.0f, "inspired nitrous oxide in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FISEVO", 0.0f, 100.0f, "inspired sevoflurane in percent; a sum of the inspired agents and FIO2 past 100 leaves the alveolar nitrogen at its floor, and every agent at 100 beside FIO2 100 keeps the patient finite"},
    {"FRC", 600.0f, 5000.0f, "functional residual capacity in ml, from severe lung injury, obesity or a term pregnancy to severe hyperinflation; 10000, beside every other row at its minimum, leaves the lungs so far below it that the central venous pressure falls below -50 at once"},
    {"HEMATOCRIT", 0.0f, 80.0f, "the hematocrit in percent, up to extreme polycythaemia; a stored one gives the haemoglobin at 0.34 g/dl a percent, past 30 above 88"},
    {"HEMOGLOBIN", 1.0f, 25.0f, "haemoglobin in g/dl, from exsanguination to extreme polycythaemia; the oxygen content law is fitted in this span"},
    {"IUP_F", 0.0f, 150.0f, "intrauterine pressure in mmHg, past the labour model's own ceiling of 127 in a push; above the mother's mean arterial pressure the intervillous inflow reverses and the space empties to its floor, where it keeps its gases"},
    {"LEFT_BR_RES", 0.001f, 1000000.0f, "the left bronchial resistance; at 0 the left lung's airflow divides by zero and is not finite at once"},
    {"LEFT_IPL_VOL", 0.0f, 3000.0f, "left pleural air or fluid in ml, a tension pneumothorax or a massive haemothorax; beside a chest wall fifty times stiffer than normal 3000 takes the central venous pressure past 300 within three ticks, and alone 100 litres does at once"},
    {"LEFT_LUNG_COM_FACTOR", 0.1f, 10.0f, "a factor on the left lung's compliance, from a lung ten times stiffer to one ten times looser than normal; at 0 the lung has none and its airflow is not finite at once, and beside a stiff chest wall and the least residual capacity a stiffer lung takes the end-tidal CO2 past 200 mmHg within ten ticks"},
    {"LVCOMPF", 0.25f, 2.5f, "a factor on the left ventricle's compliance, from a stiff to a dilated ventricle; at 0 or below the ventricle has no volume and its pressure is not finite"},
    {"LV_CONTRACTILITY_FACTOR", 0.1f, 1.5f, "a factor on the left ventricle's contractility, from a failing ventricle to one and a half times the normal; at 2, beside the baroreflex reset high and the four infusions at their fastest, the diastolic pressure passes 400 within a minute, and alone, 15 ejects to a systolic pressure past 1000 within two seconds"},
    {"L_LUNG_VOL", 100.0f, 4000.0f, "left lung volume in ml, from a collapsed lung to a whole one; the gas exchange takes a tick's inflow into this volume, and at 10, beside a breath at the largest mouth pressure (about 65 ml a tick), the gas pressures are not finite within a second"},
    {"MAP", -30.0f, 300.0f, "the mean arterial pressure in mmHg that the reflexes and the placenta read, from shock to a hypertensive crisis; near the float range the placenta's inflow overflows and the fetal oxygen contents are not finite at once"},
    {"MITRAL_VALVE_RES_FACTOR", 0.5f, 20.0f, "a factor on the valve's resistance, from a valve wider than normal to critical stenosis; at 0 the flow law divides by zero and below it reverses, and the circulation fails"},
    {"MVP", 0.0f, 100.0f, "maternal venous pressure in mmHg"},
    {"ODFACTOR_F", 0.0f, 4.0f, "a factor on the fetal oxygen debt's pace; it scales the step of the fetal oxygen balance, and a larger one makes that step overshoot and the fetal gas pressures not finite"},
    {"PCC", 0.0f, 160.0f, "chest compression pressure in mmHg: a CPR board gives 40 a unit of depth, so this is twice the deepest compression a guideline asks for; held at 300 it squeezes the chest's vessels below their floors and the circulation makes litres of blood a minute, and at 400 it lifts the central venous pressure past 300 at once"},
    {"PM", -20.0f, 40.0f, "pressure at the mouth in mmHg, a ventilator's or rescuer's breath of up to 54 cmH2O and a gasp of 27 cmH2O on a closed airway; a larger one pushes more than 65 ml a tick into each lung, more than the smallest lung holds"},
    {"PULMONIC_VALVE_RES_FACTOR", 0.5f, 20.0f, "a factor on the valve's resistance, from a valve wider than normal to critical stenosis; at 0 the flow law divides by zero and below it reverses, and the circulation fails"},
    {"RIGHT_BR_RES", 0.001f, 1000000.0f, "the right bronchial resistance; at 0 the right lung's airflow divides by zero and is not finite at once"},
    {"RIGHT_IPL_VOL", 0.0f, 3000.0f, "right pleural air or fluid in ml, a tension pneumothorax or a massive haemothorax; beside a chest wall fifty times stiffer than normal 3000 takes the central venous pressure past 300 within three ticks, and alone 100 litres does at once"},
    {"RIGHT_LUNG_COM_FACTOR", 0.1f, 10.0f, "a factor on the right lung's compliance, from a lung ten times stiffer to one ten times looser than normal; at 0 the lung has none and its airflow is not finite at once, and beside a stiff chest wall and the least residual capacity a stiffer lung takes the end-tidal CO2 past 200 mmHg within ten ticks"},
    {"RQ", 0.7f, 1.3f, "respiratory quotient, from fat burning to lipogenesis; beside the largest consumption and CO2 factor a larger one drives the end-tidal CO2 past 200 mmHg"},
    {"RVCOMPF", 0.25f, 2.5f, "a factor on the right ventricle's compliance, from a stiff to a dilated ventricle; at 0 or below the ventricle has no volume and its pressure is not finite"},
    {"R_LUNG_VOL", 100.0f, 4000.0f, "right lung volume in ml, from a collapsed lung to a whole one; the gas exchange takes a tick's inflow into this volume, and at 10, beside a breath at the largest mouth pressure (about 65 ml a tick), the gas pressures are not finite within a second"},
    {"SAO2", 0.0f, 100.0f, "arterial oxygen saturation in percent, the whole scale"},
    {"SF", 0.0f, 1.0f, "the shunt as a fraction of the pulmonary flow, none to all"},
    {"TAMPONADE", 0.0f, 400.0f, "pericardial fluid in ml, a tamponade that stops the circulation; the pericardium is fixed (587 ml) and its pressure adds to the ventricles' ejection drive, so beyond about 570 ml, less the chambers' floors, it keeps a positive pressure on an empty heart"},
    {"Tpa", 15.0f, 46.0f, "the pulmonary artery's blood temperature in degrees C, the span blood has; a stored one sets the blood temperature, which holds the gas solubilities"},
    {"Tra", 15.0f, 46.0f, "the right atrium's blood temperature in degrees C, the span blood has; a stored one moves the blood temperature past the span within ten ticks"},
    {"UBLM", 0.0f, 10.0f, "maternal uterine blood loss in ml/s, a massive postpartum haemorrhage of 0.6 l a minute; the veins stop at their floor and the blood keeps its proportion, and at 1e6 a step takes more than the blood there is and the haemoglobin passes 30 within two ticks"},
    {"UCCFACTOR", 0.0f, 10.0f, "a factor on the umbilical cord's compression; with the fetal circulation's other factors at their edges a larger one drives the fetal values not finite"},
    {"UCFACTOR", 0.0f, 4.0f, "a factor on the umbilical circulation; with the intrauterine and outside mean pressures at their edges a larger one drives the intervillous gas pressures not finite"},
    {"VENOUS_CO2_SHIFT", -50.0f, 50.0f, "a shift of the venous CO2 partial pressure in mmHg"},
    {"VENOUS_RETURN_FACTOR", 0.01f, 5.0f, "a factor on the venous return, from a hundredth to five times the normal; at 0 the return divides by zero and the cardiac output is not finite at once, and at 10, beside a ventricle that does not contract, pleural spaces at their fullest and the largest infusions, the cardiac output falls below 0"},
    {"VLAU", 0.0f, 200.0f, "the left atrium's unstressed volume in ml, up to a dilated chamber's; a chamber at its floor (a tenth of it) gives no more than it holds, so the four at their largest beside the largest effusion make no blood, and near the float range the circulation leaves its limits at once"},
    {"VLVU", 0.0f, 200.0f, "the left ventricle's unstressed volume in ml, up to a dilated chamber's; a chamber at its floor (a tenth of it) gives no more than it holds, so the four at their largest beside the largest effusion make no blood, and near the float range the circulation leaves its limits at once"},
    {"VRAU", 0.0f, 200.0f, "the right atrium's unstressed volume in ml, up to a dilated chamber's; a chamber at its floor (a tenth of it) gives no more than it holds, so the four at their largest beside the largest effusion make no blood, and near the float range the circulation leaves its limits at once"},
    {"VRVU", 0.0f, 200.0f, "the right ventricle's unstressed volume in ml, up to a dilated chamber's; a chamber at its floor (a tenth of it) gives no more than it holds, so the four at their largest beside the largest effusion make no blood, and near the float range the circulation leaves its limits at once"},
    {"bloodTemp", 15.0f, 46.0f, "the blood temperature in degrees C held from outside is the reading every client and model takes, so it is held to the span blood has"},
    {"ppCO2ap", 0.0f, 200.0f, "arterial CO2 partial pressure in mmHg, the end-tidal band"},
    {"ppCO2lung", 0.0f, 200.0f, "alveolar CO2 partial pressure in mmHg, the end-tidal band"},
    {"ppCO2vp", 0.0f, 200.0f, "venous CO2 partial pressure in mmHg, the end-tidal band"},
    {"ppENFap", 0.0f, 760.0f, "arterial enflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppENFf", 0.0f, 760.0f, "fat's enflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppENFlung", 0.0f, 760.0f, "alveolar enflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppENFm", 0.0f, 760.0f, "muscle's enflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppENFvp", 0.0f, 760.0f, "venous enflurane partial pressure in mmHg, at most the ambient pressure"},
    {"ppENFvr", 0.0f, 760.0f, "vessel-rich tissues' enflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppHALap", 0.0f, 760.0f, "arterial halothane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppHALf", 0.0f, 760.0f, "fat's halothane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppHALlung", 0.0f, 760.0f, "alveolar halothane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppHALm", 0.0f, 760.0f, "muscle's halothane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppHALvp", 0.0f, 760.0f, "venous halothane partial pressure in mmHg, at most the ambient pressure"},
    {"ppHALvr", 0.0f, 760.0f, "vessel-rich tissues' halothane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppISOap", 0.0f, 760.0f, "arterial isoflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppISOf", 0.0f, 760.0f, "fat's isoflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppISOlung", 0.0f, 760.0f, "alveolar isoflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppISOm", 0.0f, 760.0f, "muscle's isoflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppISOvp", 0.0f, 760.0f, "venous isoflurane partial pressure in mmHg, at most the ambient pressure"},
    {"ppISOvr", 0.0f, 760.0f, "vessel-rich tissues' isoflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppN2Oap", 0.0f, 760.0f, "arterial nitrous oxide partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppN2Of", 0.0f, 760.0f, "fat's nitrous oxide partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppN2Olung", 0.0f, 760.0f, "alveolar nitrous oxide partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppN2Om", 0.0f, 760.0f, "muscle's nitrous oxide partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppN2Ovp", 0.0f, 760.0f, "venous nitrous oxide partial pressure in mmHg, at most the ambient pressure"},
    {"ppN2Ovr", 0.0f, 760.0f, "vessel-rich tissues' nitrous oxide partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppO2ap", 0.0f, 760.0f, "arterial oxygen partial pressure in mmHg, at most the ambient pressure"},
    {"ppO2lung", 0.0f, 760.0f, "alveolar oxygen partial pressure in mmHg, at most the ambient pressure"},
    {"ppO2vp", 0.0f, 760.0f, "venous oxygen partial pressure in mmHg, at most the ambient pressure"},
    {"ppSEVf", 0.0f, 760.0f, "fat's sevoflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppSEVlung", 0.0f, 760.0f, "alveolar sevoflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppSEVm", 0.0f, 760.0f, "muscle's sevoflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"ppSEVvp", 0.0f, 760.0f, "venous sevoflurane partial pressure in mmHg, at most the ambient pressure"},
    {"ppSEVvr", 0.0f, 760.0f, "vessel-rich tissues' sevoflurane partial pressure in mmHg, at most the ambient pressure; near the float range the lung's gas exchange is not finite"},
    {"thermoflow", 0.0f, 200.0f, "thermodilution injectate flow in ml/s, forty times a bolus's; held at 500 beside the lowest arterial temperature and the largest cardiac output it cools the blood below 15 C within a second"},
    {"user_coli", 0.0f, 25.0f, "colloid infusion in ml/s, a rapid infuser's 1.5 l a minute; the four infusions at their largest together, beside the strongest contractility, the baroreflex reset high and an outside mean pressure at its lowest, keep the diastolic pressure below 400 for a minute, and one alone at 1000 takes the central venous pressure past 300 within a minute"},
    {"user_cryi", 0.0f, 25.0f, "crystalloid infusion in ml/s, a rapid infuser's 1.5 l a minute; the four infusions at their largest together, beside the strongest contractility, the baroreflex reset high and an outside mean pressure at its lowest, keep the diastolic pressure below 400 for a minute, and one alone at 1000 takes the central venous pressure past 300 within a minute"},
    {"user_fl", 0.0f, 10.0f, "plasma fluid loss in ml/s, a burn's or a bowel's of 600 ml a minute; a faster loss concentrates the blood to a haemoglobin past 30 within a minute"},
    {"user_prbci", 0.0f, 25.0f, "red cell infusion in ml/s, a rapid infuser's 1.5 l a minute; the four infusions at their largest together, beside the strongest contractility, the baroreflex reset high and an outside mean pressure at its lowest, keep the diastolic pressure below 400 for a minute, and one alone at 1000 takes the central venous pressure past 300 within a minute"},
    {"user_vethv", 0.0f, 20.0f, "blood loss in ml/s, a torn great vessel's 1.2 l a minute; the veins stop at their floor and the blood keeps its proportion, and at 1e6 a step takes more than the blood there is and the haemoglobin passes 30 within two ticks"},
    {"user_wbi", 0.0f, 25.0f, "whole blood infusion in ml/s, a rapid infuser's 1.5 l a minute; the four infusions at their largest together, beside the strongest contractility, the baroreflex reset high and an outside mean pressure at its lowest, keep the diastolic pressure below 400 for a minute, and one alone at 1000 takes the central venous pressure past 300 within a minute"},
    {"vethv", 0.0f, 20000.0f, "the extrathoracic veins' volume in ml, up to four times the blood there is; a stored one far larger is almost all red cells beside the plasma, and the haemoglobin passes 30 at once"},
};
