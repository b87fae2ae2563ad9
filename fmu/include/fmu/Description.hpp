// The FMU's modelDescription.xml, made from the table of variables, and the
// GUID that ties an instance to it.
#pragma once

#include <string>

namespace fmu {

// What an importer reads the FMU by: the whole document.
std::string modelDescription();

// A digest of the document without it, as "{8-4-4-4-12 hex digits}": any
// change of a variable, a unit or a start value makes another one.
std::string guid();

}  // namespace fmu
