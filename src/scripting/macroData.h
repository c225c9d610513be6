#pragma once
// The context one macro expansion carries: what the text is about (connection, template,
// folder, item), a few switches set by the page builders, the aliases in force and the
// symbols the caller supplies. A TmacroData lives for one runMacros call; the objects it points
// to are borrowed and must outlive it.

#include "scripting/parserLib.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

struct TconnData;
class Ttpl;
class Tfile;
class Taliases;

// Symbol ("%name%") and value pairs a caller supplies; the last pair of a symbol wins and they
// take precedence over every other symbol.
using TsymbolTable = std::vector<std::pair<std::string, std::string>>;

struct TmacroData {
    TconnData* connData = nullptr; // the connection served: request, user, request variables
    Ttpl* tpl = nullptr;           // where sections, translations and aliases are looked up
    Tfile* folder = nullptr;       // the folder the page is about
    Tfile* item = nullptr;         // the current item: a list row, an uploaded file, an event's file
    bool afterTheList = false;     // the pass made after the file list was built
    bool archiveAvailable = false; // the folder can be downloaded as an archive
    bool hideExt = false;          // "%item-name%" omits the extension of files
    std::shared_ptr<const Taliases> aliases; // set by runMacros
    TsymbolTable table;
    bool logTimestamp = false; // the next macros-log entry starts with a time line
    // Answers of macros that read nothing but their own text and what stays put while nothing
    // else runs, by macro text; any other macro empties it (see scriptLib.cpp). Page builders
    // that let other work run meanwhile empty it themselves afterwards.
    TknownAnswers steadyAnswers;
    // Goes up each time steadyAnswers is emptied: what was learnt beside them (see
    // preparedText.h) holds while it stays.
    unsigned steadyEpoch = 0;
    void forgetSteadyAnswers() {
        steadyAnswers.clear();
        ++steadyEpoch;
    }
};

} // namespace kiv
