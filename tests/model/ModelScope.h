#pragma once

// Installs one model record for the lifetime of a test and restores the built-in table after it.

#include "app/ModelCfg.h"

namespace nevrix::test {

class ModelScope {
public:
    explicit ModelScope(const ModelCfg& cfg) : mCfg(cfg) { useModelTable({&mCfg, 1}); }
    ~ModelScope() { useModelTable({gModelCfg, static_cast<std::size_t>(gModelCfgCount)}); }
    ModelScope(const ModelScope&) = delete;
    ModelScope& operator=(const ModelScope&) = delete;

private:
    ModelCfg mCfg;
};

inline ModelCfg builtInRecord() {
    return gModelCfg[0];
}

} // namespace nevrix::test
