// A progress line of the set-up. On a terminal it is shown at most once a
// second, overwritten in place (ended by '\r', padded over a longer previous
// text) and blanked when its phase ends; in a log each line shown is a line
// of its own, at the rate of platform/console.h, and nothing is blanked.
#pragma once

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"

struct PROGRESSLINE {
  double last = SecondsSinceStart();
  size_t length = 0;
  bool shown = false;

  void Show(const char* text) {
    const double now = SecondsSinceStart();
    if (now - last <= ProgressInterval(shown)) return;
    std::string line = text;
    if (ProgressInPlace()) {
      if (line.size() < length) line.append(length - line.size(), ' ');
      length = line.size();
    }
    std::printf("%s%s", line.c_str(), ProgressLineEnd());
    std::fflush(stdout);
    last = now;
    shown = true;
  }
  void Blank() {
    if (length > 0) std::printf("%s\r", std::string(length, ' ').c_str());
    length = 0;
  }
};
