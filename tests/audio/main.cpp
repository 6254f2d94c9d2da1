// The audio suite talks to a real PulseAudio daemon. It runs only against the private daemon
// that scripts/audio-tests.sh starts (a null sink and a pipe source of its own), so it never
// records from, or changes the defaults of, a desktop's own sound server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* expected = std::getenv("LUMORA_AUDIO_PRIVATE_SERVER");
    const char* server = std::getenv("PULSE_SERVER");
    if (!expected || !server || std::string(expected) != server || !std::getenv("LUMORA_AUDIO_MIC_FIFO")) {
        std::fputs("lumora_audio_tests: refusing to run outside the private daemon of scripts/audio-tests.sh\n", stderr);
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
