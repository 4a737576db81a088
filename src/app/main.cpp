// Velmora's entry point: the speaker first, then the command line (before
// any display is opened), then the GUI.
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/command_line.hpp"
#include "app/speech_log.hpp"
#include "app/velmora_app.hpp"
#include "speech/speak.hpp"
#include "text/system_memory_policy.hpp"

int main(int argc, char** argv) {
  using namespace velmora;
  // A write past the file-size limit must fail with EFBIG, which saving
  // reports, not end the program with every open document.
  std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
  // Whole-text copies (tens of megabytes for a long document) get pages of
  // their own that go back to the system when freed. By default the C
  // library raises this limit after the first such block is freed, and
  // later copies then stay resident in the heap.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  text::install_system_memory_policy();
  try {
    // Tests of the whole program read what it says from a file.
    if (const char* log = std::getenv("VELMORA_SPEECH_LOG"); log && *log)
      create_speaker(app::make_speech_log(log));
    else
      create_speaker();
  } catch (const std::exception& e) {
    std::cerr << "velmora: speech output could not be started: " << e.what() << std::endl;
    return 1;
  }
  try {
    const command_line cmd = parse_arguments({argv + 1, argv + argc}, std::cout, std::cerr);
    return run_program(cmd, argc > 0 ? argv[0] : "velmora");
  } catch (const command_line_exit& e) {
    return e.status;
  } catch (const std::exception& e) {
    std::cerr << "velmora: " << e.what() << std::endl;
    return 1;
  }
}
