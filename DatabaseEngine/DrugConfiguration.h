// The system drug configuration of a schema: a JSON document in
// system_drug_config, checked and turned into drugparameters records for
// the drug loader of the model engine.
#pragma once

#include "VESOMisc.h"

#include <string>

namespace com_zir {
namespace psql {

// The schema's drug_config into config; false when no row has the schema
// name or the database fails (config is then unchanged).
bool readSystemDrugConfig(std::string& config, const std::string& schemaName);

// Appends one drugparameters record per drug of the schema's configuration
// to drugs. True when every drug was appended, and also when the schema has
// no configuration (nothing appended); false when the document is refused
// or the database cannot be read, so a failed read is never taken for an
// empty set. Records appended before a refusal stay.
bool loadDrugParameters(varray* drugs, const std::string& schemaName);

// The parse of loadDrugParameters: appends one record per drug of the
// configuration document text to drugs; false when the document or the
// array is refused. Records appended before a refusal stay.
bool readDrugParameters(const std::string& text, varray* drugs);

} // namespace psql
} // namespace com_zir
