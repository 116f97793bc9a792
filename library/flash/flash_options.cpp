#include "flash_options.hpp"

#include "frame/frame_state.hpp"

namespace valdrin::flash {

void flash_storage_setup() {
  flash_storage_allocate(frame::n_apparent);
  flash_options.ispecialcomps = 0;
}

void flash_storage_allocate(int n) {
  if (n <= flash_capacity) return;
  flash_storage_release(0);
  special_component_kind.assign(static_cast<size_t>(n), 0);
  flash_capacity = n;
}

void flash_storage_release(int mode) {
  special_component_kind.clear();
  special_component_kind.shrink_to_fit();
  flash_capacity = 0;
  if (mode == 1) {
    const int32_t keep = flash_options.ispecialcomps;
    flash_options = FlashOptions{};
    flash_options.ispecialcomps = keep;
  }
}

void reset_flash_options() {
  flash_storage_release(0);
  flash_options = FlashOptions{};
  flash_print_unit = -1;
}

}  // namespace valdrin::flash
