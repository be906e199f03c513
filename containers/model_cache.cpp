/*
 * Finds a model by id in the map, loading it on a miss.
 */
#include "containers/model_cache.h"

#include "engine/memory/load_budget.h"

std::shared_ptr<const fhm_mesh> model_cache::get(std::string_view model_id)
{
    const std::string id(model_id);
    if (const auto found = models.find(id); found != models.end())
        return found->second;
    auto model = std::make_shared<fhm_mesh>();
    // A model that loads is kept even if the budget is now exhausted.
    if (!model->load_by_id(id.c_str()) && zuk_memory::load_budget::exhausted())
        return model;
    models.emplace(id, model);
    return model;
}
