// Baseline for the dictation benchmark (e2e/host/speech_run.sh --bench):
// pocketsphinx decoding a 16 kHz mono 16-bit WAV file with the host's own
// decoder settings, the model loaded once beforehand, so the figure is the
// decoding alone.
//
//   speech_decode_bench FILE.wav [ROUNDS]
// Prints: decode_ms median=<ms>   and the recognised phrases of the last round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/speech_decoder.h"

using namespace tovira::platform::linux_desktop;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.wav [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kHeader = 44;  // a plain PCM WAV header, as sox writes it
  if (bytes.size() <= kHeader) {
    std::fprintf(stderr, "not a WAV file: %s\n", argv[1]);
    return 1;
  }
  std::vector<int16_t> samples((bytes.size() - kHeader) / 2);
  std::memcpy(samples.data(), bytes.data() + kHeader, samples.size() * 2);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  SpeechDecoder decoder(default_speech_model());
  std::string heard;
  SpeechDecoder::Events events;
  events.phrase = [&heard](const std::string& text) { heard += (heard.empty() ? "" : " ") + text; };
  // The host feeds 100 ms blocks.
  const size_t block = kSpeechSampleRate / 10;
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    heard.clear();
    const auto begin = std::chrono::steady_clock::now();
    for (size_t i = 0; i < samples.size(); i += block) {
      decoder.feed(std::span<const int16_t>(samples.data() + i, std::min(block, samples.size() - i)), events);
    }
    decoder.finish(events);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("decode_ms median=%.1f\n", ms[ms.size() / 2]);
  std::printf("heard: %s\n", heard.c_str());
  return 0;
}
