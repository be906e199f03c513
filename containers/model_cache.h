#pragma once
// Served models by id, each read once: every unit of a type and every one of its weapons shows
// the same model, so thousands of units from one mission cost one read of each model, not one
// per unit. A read that fails is kept as an empty model, unless it stopped at a load's limit:
// then the limit, not the model, was at fault, and a later load may read it again. Game thread only.

#include "containers/fhm_mesh.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class model_cache {
public:
    // The model of a served-game id (fhm_mesh::load_by_id); never null.
    std::shared_ptr<const fhm_mesh> get(std::string_view model_id);
    // Forgets every model; holders keep theirs.
    void clear() { models.clear(); }
    size_t size() const { return models.size(); }

private:
    std::unordered_map<std::string, std::shared_ptr<const fhm_mesh>> models;
};
