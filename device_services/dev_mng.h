// Device monitoring: one context through which a caller reads a device's heartbeat LEDs, boot
// stage, link states, core clock counter and frequencies. A context made for a device type
// alone has no device and answers with made-up values (a simulator).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "device_access/vdra.h"
#include "device_services/devtype.h"

enum dm_status {
    DM_OK = 0,
    DM_GENERAL_ERROR = 1,
    DM_MEM_ERROR = 2,
    DM_NOT_SUPPORTED = 3,
    DM_KVT_ACCESS_ERROR = 4,
    DM_THERMAL_ERROR = 5,
    DM_FANS_ERROR = 6,
};

// State of one heartbeat LED: the inverse of its bit, or "stuck" when the bit stood still.
enum dm_led_status_t : uint32_t {
    DM_LED_ON = 0,
    DM_LED_OFF = 1,
    DM_LED_STUCK = 2,
};

struct dm_led;
struct fans;
struct td_object;
struct td_diode_record;

constexpr uint32_t DM_MAX_LEDS = 8;
// Pellam keeps five words for each local port 0..64; the other switches keep four for each
// local port 1..64 (type and number used) in the same area.
constexpr uint32_t DM_PORT_RECORDS = 65;
constexpr uint32_t DM_PORT_WORDS = DM_PORT_RECORDS * 5;
constexpr size_t DM_LAST_ERROR_SIZE = 256;

struct dev_mng {
    mfile *device;  // not owned; null for a simulator
    uint32_t type_id;
    uint32_t hw_dev_id;
    uint32_t revision;
    uint32_t features;
    uint32_t status_word_addr;
    dm_led *leds;  // the type's process-wide table, not owned
    uint32_t led_count;
    uint32_t led_state[DM_MAX_LEDS];
    uint32_t ports[DM_PORT_WORDS];
    fans *fan_ctl;       // owned; Pellam's fan controller
    td_object *thermal;  // owned
    int diode_count;
    td_diode_record *diode_data;  // owned copy of the records read at creation
    uint64_t sample_time_us;
    uint64_t sample_counter;
    double measured_freq_mhz;
};

// The text the last failing operation left.
extern char dm_last_error[DM_LAST_ERROR_SIZE];

dev_mng *dm_create(mfile *device);
dev_mng *dm_create_for_type(uint32_t type_id);
int dm_destroy(dev_mng *ctx);
const char *dm_status_name(int status);
dm_status dm_get_features(dev_mng *ctx, uint32_t *flags);

// Heartbeat LEDs and boot stage.
dm_status dm_get_led_count(dev_mng *ctx, uint32_t *count);
const char *dm_get_led_name(dev_mng *ctx, int index);
const char *dm_led_name(dev_mng *ctx, unsigned index);
uint32_t *dm_led_status(dev_mng *ctx);
dm_status dm_get_boot_stage(dev_mng *ctx, uint32_t *stage);

// Switch port mapping and link states.
dm_status dm_get_port_count(dev_mng *ctx, int *count);
dm_status dm_read_port_mapping(dev_mng *ctx);
dm_status dm_get_port_mapping(dev_mng *ctx, uint32_t local_port, uint32_t *port_type, uint32_t *port_number);
// Bit i of each mask is port i + 1 (switches: the external port number less one).
dm_status dm_get_link_status(dev_mng *ctx, uint64_t *physical, uint64_t *logical);

// Thermal diodes.
dm_status dm_get_diode_count(dev_mng *ctx, int *count);
// `threshold` must be given with `temperature`; the flags say which value is real.
dm_status dm_get_diode_temp(dev_mng *ctx, int index, float *temperature, float *threshold,
                            int *temperature_valid, int *threshold_valid);
// Null for an index without a record.
const char *dm_get_diode_name(dev_mng *ctx, int index);

// Fans and PWM levels (Pellam).
dm_status dm_get_fans_count(dev_mng *ctx, uint32_t *count);
dm_status dm_get_pwms_count(dev_mng *ctx, uint32_t *count);
dm_status dm_get_fans_state(dev_mng *ctx, uint64_t *state);
dm_status dm_get_fan_speed(dev_mng *ctx, uint32_t fan, uint32_t *rpm);
dm_status dm_get_pwm_level(dev_mng *ctx, uint32_t pwm, uint32_t *level);
dm_status dm_set_pwm_level(dev_mng *ctx, uint32_t pwm, uint32_t level);
dm_status dm_configure_fans(dev_mng *ctx);

// Power of the PMBus controllers (Pellam).
dm_status dm_get_power_sources_count(dev_mng *ctx, uint32_t *count);
dm_status dm_get_power_rails_count(dev_mng *ctx, uint32_t controller, uint32_t *count);
dm_status dm_get_power(dev_mng *ctx, uint32_t controller, uint32_t rail, double *power, double *voltage,
                       double *current);

// Core clock.
dm_status dm_read_free_counter(dev_mng *ctx, uint64_t *counter);
dm_status dm_get_core_freq(dev_mng *ctx, double *mhz);
dm_status dm_get_configured_core_freq(dev_mng *ctx, double *mhz);
int dm_is_configured_freq_supported(dev_mng *ctx);
dm_status dm_get_uptime(dev_mng *ctx, uint64_t *us);
dm_status dm_get_uptime_ext(dev_mng *ctx, uint64_t *us, int prefer_fw);
