// Plays the dialer's connect and hang-up sounds through the desktop's player,
// as the dialer does (what plays is stopped, then the sound is started without
// waiting for its end), from the current folder; then stops. Its exit code is
// 0 whether or not anything could be heard; what it prints is its caller's
// to judge.

#include "platform/sound/sound.h"

int main()
{
    sound::Player& p = sound::desktopPlayer();
    for (const char* name : {"Sounds\\Connect.wav", "Sounds\\Disconnect.wav"}) {
        p.PlaySound(nullptr, sound::SND_FILENAME);
        p.PlaySound(name, sound::SND_FILENAME | sound::SND_ASYNC);
    }
    p.PlaySound(nullptr, sound::SND_FILENAME);
    return 0;
}
