#!/usr/bin/env python3
"""Dictation on the real host with the real offline recogniser.

Run through e2e/host/speech_run.sh, which provides DISPLAY (Xvfb) and a
PulseAudio daemon of its own whose default source is the monitor of a null
sink (PULSE_SERVER names it). Speech is synthesised with espeak-ng and played
into that sink with paplay, so the host "hears" it as if from a microphone.

  --test   speech_start, two phrases with a pause, partials, speech_stop, and
           a transcript that holds the spoken words
  --bench  time from speech_stop to speech:end for a 3-second phrase, beside
           pocketsphinx decoding the same audio from a file (--decoder)

Waiting uses generous limits; no duration is asserted.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_e2e import Failure, Host, check  # noqa: E402

# Words pocketsphinx's US English model recognises reliably from espeak-ng's
# voice ("hello", "good morning", numbers like "seven" did not; "stop" came
# back as "stopped" or "ah" in some runs, "new york city" kept at least two
# of its three words in every run measured).
PHRASE_ONE = 'three three three'
PHRASE_TWO = 'new york city'
BENCH_PHRASE = 'three new york city stop stop'
VOICE = ['-v', 'en-us+m3', '-s', '150', '-g', '8']
EVENT_LIMIT = 60.0


def synthesise(text, path, work):
    """espeak-ng speaks `text`; the result is 16 kHz mono 16-bit, the rate the
    recogniser reads at (resampling once here keeps the audio clean)."""
    raw = os.path.join(work, 'espeak.wav')
    subprocess.run(['espeak-ng', *VOICE, '-w', raw, text], check=True)
    subprocess.run(['sox', raw, '-r', '16000', '-c', '1', '-b', '16', path], check=True)
    return path


def silence(seconds, path):
    subprocess.run(['sox', '-n', '-r', '16000', '-c', '1', '-b', '16', path, 'trim', '0', str(seconds)], check=True)
    return path


def play(path):
    subprocess.run(['paplay', '--latency-msec=100', path], check=True, timeout=60)


def words(text):
    return [w for w in text.lower().split() if w]


def heard_phrases(heard, phrases):
    """Whether the transcript holds each phrase in order, allowing one word
    of each to be misheard. Audio through a real sound server is not
    sample-exact: where the speech starts against the decoder's 10 ms frames
    varies from run to run, and a word near the model's limits can flip
    ("new york degree"); a whole phrase missing is a real failure."""
    at = 0
    for phrase in phrases:
        wanted = words(phrase)
        found = 0
        for word in wanted:
            if word in heard[at:]:
                at = heard.index(word, at) + 1
                found += 1
        if found < len(wanted) - 1:
            return False
    return True


def speech_events(host, name, session):
    return [l for l in host.unsolicited
            if l.get('event') == name and l['payload'].get('session') == session]


def wait_event(host, name, session, count=1):
    host.wait_unsolicited(lambda l: len(speech_events(host, name, session)) >= count, EVENT_LIMIT)
    return speech_events(host, name, session)


def start_host(binary, work):
    host = Host(binary, work, 'speech', extra_env={'PULSE_SERVER': os.environ['PULSE_SERVER']})
    check(host.cmd('speech_available').get('value') is True, 'host reports no dictation')
    return host


def test_dictation(binary, work):
    one = synthesise(PHRASE_ONE, os.path.join(work, 'one.wav'), work)
    two = synthesise(PHRASE_TWO, os.path.join(work, 'two.wav'), work)
    pause = silence(1.5, os.path.join(work, 'pause.wav'))
    host = start_host(binary, work)
    try:
        # German UI: the only model is US English, and it is chosen.
        reply = host.request({'cmd': 'speech_start', 'args': {'session': 1, 'language': 'de'}}, EVENT_LIMIT)
        check(reply.get('ok') and reply.get('value') is None, 'speech_start: %s' % reply)
        # One stream for the whole dictation: a stream's first moments can be
        # lost while it starts ("stop" heard as "top"), so the phrases and the
        # pauses between them are played as one file.
        spoken = os.path.join(work, 'spoken.wav')
        subprocess.run(['sox', pause, one, pause, two, pause, spoken], check=True)
        play(spoken)
        partials = wait_event(host, 'speech:partial', 1)
        check(all(p['target'] == 'panel' for p in partials), 'partials not for the panel: %s' % partials)
        host.cmd('speech_stop', {'session': 1})
        end = wait_event(host, 'speech:end', 1)[0]
        partials = speech_events(host, 'speech:partial', 1)
        texts = [p['payload']['text'] for p in partials]
        print('  partials:', texts)
        print('  end:', end['payload'])
        check(end['target'] == 'panel', 'end not for the panel: %s' % end)
        check(end['payload']['error'] is None, 'dictation ended with %s' % end['payload'])
        heard = words(end['payload']['text'])
        check(heard_phrases(heard, [PHRASE_ONE, PHRASE_TWO]), 'the transcript %r misses the spoken words' % heard)
        # The running transcript grew through the first phrase before the second.
        check(any('three' in words(t) and 'york' not in words(t) for t in texts),
              'no partial of the first phrase alone: %s' % texts)
        # A cancelled session ends silently.
        reply = host.request({'cmd': 'speech_start', 'args': {'session': 2, 'language': 'en'}}, EVENT_LIMIT)
        check(reply.get('ok'), 'second speech_start: %s' % reply)
        host.cmd('speech_cancel', {'session': 2})
        reply = host.request({'cmd': 'speech_start', 'args': {'session': 3, 'language': 'en'}}, EVENT_LIMIT)
        check(reply.get('ok'), 'third speech_start: %s' % reply)
        host.cmd('speech_stop', {'session': 3})
        end3 = wait_event(host, 'speech:end', 3)[0]
        check(end3['payload']['error'] == 'no_speech', 'silence gave %s' % end3['payload'])
        check(not speech_events(host, 'speech:end', 2), 'a cancelled session ended with an event')
        # What was said never reaches the host's output (its log).
        host.log.flush()
        with open(host.log.name, 'rb') as f:
            log = f.read().decode(errors='replace').lower()
        check('three' not in log, 'the transcript reached the host log')
    finally:
        host.stop()


def bench(binary, decoder, work, rounds):
    phrase = synthesise(BENCH_PHRASE, os.path.join(work, 'bench.wav'), work)
    # Padded to 3 s, as a user would speak and then stop.
    padded = os.path.join(work, 'bench3.wav')
    subprocess.run(['sox', phrase, padded, 'pad', '0.3', 'trim', '0', '3'], check=True)
    # Baseline: the same audio decoded from the file with the host's decoder
    # settings, the model loaded beforehand (speech_decode_bench).
    result = subprocess.run([decoder, padded, str(rounds)], check=True, capture_output=True, text=True).stdout
    file_ms = float(result.split('median=')[1].split()[0])
    print('  file decode heard:', result.strip().splitlines()[-1])
    host = start_host(binary, work)
    stop_ms = []
    try:
        for session in range(1, rounds + 1):
            reply = host.request({'cmd': 'speech_start', 'args': {'session': session, 'language': 'en'}},
                                 EVENT_LIMIT)
            check(reply.get('ok'), 'speech_start: %s' % reply)
            play(padded)
            begin = time.monotonic()
            host.cmd('speech_stop', {'session': session})
            wait_event(host, 'speech:end', session)
            stop_ms.append((time.monotonic() - begin) * 1000)
    finally:
        host.stop()
    median = lambda xs: sorted(xs)[len(xs) // 2]
    stop, file = median(stop_ms), file_ms
    print('  stop to end (ms):', ['%.0f' % x for x in stop_ms])
    print('BENCH speech.stop_to_end_3s median=%.1fms baseline=%.1fms ratio=%.2f' % (stop, file, stop / file))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--bench', action='store_true')
    parser.add_argument('--decoder', help='speech_decode_bench, for --bench')
    parser.add_argument('--rounds', type=int, default=5)
    options = parser.parse_args()
    if options.bench:
        bench(options.binary, options.decoder, options.work, options.rounds)
        return 0
    try:
        test_dictation(options.binary, options.work)
        print('PASS speech/dictation')
        print('1 passed, 0 failed')
        return 0
    except Failure as e:
        print('FAIL speech/dictation -', e)
        print('0 passed, 1 failed')
        return 1


if __name__ == '__main__':
    sys.exit(main())
