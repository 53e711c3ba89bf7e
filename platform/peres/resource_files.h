// The resource files Windows loads for a file whose own resource table is a
// stub's: since Windows 10 1903 many of the system's DLLs and EXEs keep only
// a small table (a "MUI" resource, the language-neutral file's
// configuration) and leave their pictures to
//   <Windows folder>\SystemResources\<file's name>.mun
// and their language's resources to
//   <file's folder>\<language>\<file's name>.mui
// Here, from bytes and texts alone, what says a file is such a stub and the
// names to look for; the runtime looks for the files (platform/runtime).
#pragma once

#include <string>
#include <vector>

#include "platform/peres/resource_table.h"

namespace picx::peres {

// Whether the table holds a resource of the named type "MUI".
bool has_mui_configuration(const ResourceTable& table);
// Whether it holds an icon, a cursor or a bitmap (groups or their images).
bool has_own_pictures(const ResourceTable& table);
// Whether its resource files are to be read too: when it has a MUI
// configuration (its own pictures, if any, then come first), or when it
// holds no picture of its own.
bool follows_resource_files(const ResourceTable& table);

// The name of a language's folder from a locale as the environment gives it
// ("zh_CN.UTF-8", "de_DE@euro", "pt-BR"): "zh-CN", "de-DE", "pt-BR". Empty
// for "C", "POSIX", an empty locale or one that names no language.
std::string language_folder(const std::string& locale);
// The language folders to look in, in order: the user's (a folder name
// already) and then en-US, each once, empty ones left out.
std::vector<std::string> resource_languages(const std::string& user_language);

// ASCII letters compared without regard to case, every other byte as it is:
// the names looked for are ASCII, and a GBK name's bytes stay distinct.
bool same_name_ignoring_case(const std::string& a, const std::string& b);

}  // namespace picx::peres
