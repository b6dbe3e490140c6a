#include "sim/sim_units.h"

#include "sim/sim_core_clock.h"
#include "sim/sim_firmware.h"
#include "sim/sim_fourth_gen.h"
#include "sim/sim_fw_update.h"
#include "sim/sim_mem_gateway.h"
#include "sim/sim_nv_store.h"
#include "sim/sim_pmbus.h"
#include "sim/sim_thermal.h"
#include "sim/sim_tracer.h"
#include "sim/sim_tracer_owner.h"
#include "sim/sim_wa_flush.h"

namespace sim
{

void attach_standard_units(Device &dev, const DeviceSpec &spec)
{
    if (spec.model && spec.model->write_wa) {
        uint32_t addr = WaFlushUnit::address(spec.wa_index);
        dev.attach(SPACE_CR, addr, 4, std::make_shared<WaFlushUnit>(spec.wa_busy_polls));
    }
    attach_firmware_units(dev, spec);
    attach_mem_gateways(dev, spec);
    attach_core_clock(dev, spec);
    attach_pmbus(dev, spec);
    attach_thermal(dev, spec);
    attach_nv_store(dev, spec.nv);
    attach_fourth_gen(dev, spec.fg);
    attach_fw_update(dev, spec.fw_update);
    attach_trace_owner(dev, spec.trace_owner);
    attach_tracer(dev, spec);
}

}  // namespace sim
