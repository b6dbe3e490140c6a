/*
 * Holds the fixed table of device models and looks one up by name.
 */
#include "sim/sim_models.h"

#include "wire/dev_hw_ids.h"

namespace sim
{

namespace
{

// Other units pick their behaviour from hw_id: attach_mem_gateways matches it against its own
// table, so a model added here has no memory gateway until it has a row there too, as is the case
// for CalvexIV.
const Model kModels[] = {
    {"Halvor2", HW_ID_HALVOR2, HW_REV_HALVOR2, PCI_ID_HALVOR2, false, true},
    {"Halvor3", HW_ID_HALVOR3, 0, PCI_ID_HALVOR3, false, true},
    {"Halvor3Plus", HW_ID_HALVOR3PLUS, 0, PCI_ID_HALVOR3PLUS, false, true},
    {"Orvik", HW_ID_ORVIK, 0, PCI_ID_ORVIK, true, false},
    {"Halvor4", HW_ID_HALVOR4, 0, PCI_ID_HALVOR4, true, false},
    {"Halvor4LE", HW_ID_HALVOR4LE, 0, PCI_ID_HALVOR4LE, true, false},
    {"Halvor5", HW_ID_HALVOR5, 0, PCI_ID_HALVOR5, true, false},
    {"Halvor6", HW_ID_HALVOR6, 0, PCI_ID_HALVOR6, true, false},
    {"Halvor6VE", HW_ID_HALVOR6VE, 0, PCI_ID_HALVOR6VE, true, false},
    {"Halvor6LE", HW_ID_HALVOR6LE, 0, PCI_ID_HALVOR6LE, true, false},
    {"Halvor7", HW_ID_HALVOR7, 0, PCI_ID_HALVOR7, true, false},
    {"Sevrin", HW_ID_SEVRIN, 0, PCI_ID_SEVRIN, true, false},
    {"Sevrin2", HW_ID_SEVRIN2, 0, PCI_ID_SEVRIN2, true, false},
    {"CalvexIV", HW_ID_CALVEX4, 0, PCI_ID_CALVEX4, false, false},
    {"Pellam", HW_ID_PELLAM, 0, PCI_ID_PELLAM, false, false},
    {"Gorland", HW_ID_GORLAND, 0, PCI_ID_GORLAND, true, false},
    {"Marlow", HW_ID_MARLOW, 0, PCI_ID_MARLOW, true, false},
    {"Gorland2", HW_ID_GORLAND2, 0, PCI_ID_GORLAND2, true, false},
    {"Dravon", HW_ID_DRAVON, 0, PCI_ID_DRAVON, true, false},
    {"Marlow2", HW_ID_MARLOW2, 0, PCI_ID_MARLOW2, true, false},
    {"Marlow3", HW_ID_MARLOW3, 0, PCI_ID_MARLOW3, true, false},
};

}  // namespace

// The match is exact, including case, so "halvor4" finds nothing. The result points into the
// static table, so it stays valid and the caller must not free it.
const Model *find_model(const std::string &name)
{
    for (const Model &m : kModels)
        if (name == m.name)
            return &m;
    return nullptr;
}

}  // namespace sim
