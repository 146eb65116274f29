// The libraries' own messages, turned off where they offer a way.
#include "platform/quiet.h"

#include <SDL2/SDL.h>

#include <cstdarg>
#include <dlfcn.h>

namespace {

// ALSA's error handler takes printf-style arguments; this one prints nothing.
extern "C" void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void QuietLibraries() {
  // The sound servers first, which say nothing when they are not running, then ALSA's
  // devices directly. ALSA is opened here too, only to set its error handler: SDL
  // loads the same library later, and it would otherwise print a screenful for a
  // machine without a sound card. The handle stays open for the rest of the run.
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio,alsa");
  if (void* Alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto Set = reinterpret_cast<SetHandler>(dlsym(Alsa, "snd_lib_error_set_handler"))) {
      Set(SilentAlsaError);
    }
  }
}
