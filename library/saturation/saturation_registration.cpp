// The saturation option code (SETPARAMETER, GETPARAMETER).
#include "saturation_registration.hpp"

#include <cstdint>

#include "frame/registration.hpp"
#include "saturation_options.hpp"

namespace valdrin::saturation {

namespace {

constexpr int32_t OPT_SAT_OPTION = -20;

frame::CodeValue option_value(int /*code*/) { return frame::CodeValue::INTEGER; }

void set_option(int /*code*/, int /*index*/, double /*value*/, int32_t iv) { saturation_iteration_limit = iv; }

double get_option(int /*code*/, int /*index*/) { return saturation_iteration_limit; }

}  // namespace

void register_with_frame() {
  frame::register_code_handler({
      .first = OPT_SAT_OPTION,
      .last = OPT_SAT_OPTION,
      .option = true,
      .value = &option_value,
      .set = &set_option,
      .get = &get_option,
  });
}

}  // namespace valdrin::saturation
