#pragma once

// Model records as data: the JSON form of a record (what `nevrix-cli model` prints), reading it back
// with every field range-checked, and the table the programs use: the built-in record, the demo
// records compiled into the program, and the records of the user's data folder and of --models
// folders.

#include "app/ModelCfg.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevrix {

// The record as JSON, every field under its own name, in record order.
std::string modelRecordJson(const ModelCfg& cfg);

// A record from its JSON form. Every field must be given once, with its kind (true/false, an
// integer, a number, a text, an array of 32 integers) and within the range the program can use;
// nothing else may be given. On failure: nullopt, and `error` names the first bad field and why.
std::optional<ModelCfg> parseModelRecord(std::string_view json, std::string& error);

// The demo records shipped with the program (compiled in from models/*.json at build time): the
// file name and its text.
struct DemoRecordText {
    const char* name;
    const char* json;
};
std::span<const DemoRecordText> demoModelRecords();

struct ModelRecordEntry {
    ModelCfg cfg;
    std::string origin; // "built in", "demo models/NAME.json" or the file's path
};

struct ModelTableLoad {
    std::vector<ModelRecordEntry> records;
    std::vector<std::string> refusals; // one line per file skipped: the file, the field, why
};

// $XDG_DATA_HOME/nevrix/models, else ~/.local/share/nevrix/models; empty when neither is known.
std::string userModelFolder();

// Adds one record unless its model id is already in the table (the first record of an id is the
// one a device of that id gets); false with `error` then.
bool addModelRecord(ModelTableLoad& load, const ModelCfg& cfg, std::string origin, std::string& error);

// Every "*.json" regular file of the folder, in name order; each bad file adds a refusal and is
// skipped whole. A folder that does not exist adds nothing when `mustExist` is false, else a
// refusal.
void readModelFolder(const std::string& folder, bool mustExist, ModelTableLoad& load);

// The built-in record, the demo records, the user's folder and then each of `extraFolders`.
ModelTableLoad loadModelTable(const std::vector<std::string>& extraFolders);

// Makes `load` the table of the process (kept until the next install) and the first record
// current. Call before any thread reads the table.
void installModelTable(const ModelTableLoad& load);

// Where record `index` of the table in use came from; "built in" for a table installed otherwise.
std::string modelRecordOrigin(int index);

} // namespace nevrix
