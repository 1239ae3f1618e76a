#!/usr/bin/env python3
"""Seeds fuzz/corpus/<target>/ from the test fixtures (small files only)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.join(HERE, '..', 'tests', 'fixtures')
OUT = os.path.join(HERE, 'corpus')
LIMIT = 4096


def fixture(name):
    with open(os.path.join(FIX, name), 'rb') as f:
        return f.read()


def put(target, name, data):
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data[:LIMIT] if len(data) > LIMIT else data)


def riff_data(data):
    """The body of the data chunk of a RIFF WAVE file."""
    at = 12
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        if cid == b'data':
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return b''


def ssnd_data(data):
    """The packets of the SSND chunk of an AIFC file."""
    at = 12
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack('>I', data[at + 4:at + 8])[0]
        if cid == b'SSND':
            return data[at + 16:at + 8 + size]
        at += 8 + size + (size & 1)
    return b''


def decompressor_seed(channels, rate, size, align, read, flags, body):
    return struct.pack('<biIHHB', channels, rate, size, align, read - 1, flags) + body


WAVE = ['pcm/wave_u8_mono.wav', 'pcm/wave_s16_stereo.wav', 'pcm/wave_s24_stereo.wav',
        'pcm/wave_s32_mono.wav', 'bad/zero_channels.wav', 'ima/sox_mono11025.wav',
        'ima/sndfile_mono22050.wav', 'ima/ffmpeg_mono22050.wav', 'edge/ima_align512_mono8000.wav',
        'meta/wave_markers_text.wav', 'codecs/sox_float32_mono.wav', 'codecs/sox_ulaw_mono.wav',
        'codecs/sndfile_msadpcm_mono.wav', 'codecs/sox_gsm_mono.wav']
AIFF = ['aiff/markers_loop.aiff', 'aiff/markers_only.aiff', 'aiff/broken_mark.aiff',
        'aiff/mark_after_ssnd.aiff', 'aiff/loop_missing_marker.aiff', 'aiff/ssnd_offset.aiff',
        'aiff/truncated.aiff', 'aiff/twos_s16_stereo.aifc', 'pcm/aiff_s8_mono.aiff',
        'pcm/aiff_s16_stereo.aiff', 'pcm/aiff_s24_stereo.aiff', 'pcm/aifc_none_s16_stereo.aifc',
        'snd/ima4_source.aifc', 'ima/sndfile_mono22050.aifc', 'meta/aiff_fidelity.aiff',
        'codecs/mace3_stereo.aifc', 'codecs/ffmpeg_fl32_stereo.aifc', 'codecs/ffmpeg_sowt_stereo.aifc',
        'codecs/aifc_raw_stereo.aifc', 'codecs/sndfile_gsm_mono.aifc']
SND = ['snd/standard_8bit_mono.snd', 'snd/format2_standard.snd', 'snd/extended_16bit_stereo.snd',
       'snd/truncated_extended.snd', 'snd/compressed_ima4_stereo.snd', 'meta/snd_standard_loop.snd',
       'meta/snd_extended_loop.snd', 'codecs/snd_mace3_stereo_id3.snd',
       'codecs/snd_mace6_stereo_fixed.snd', 'codecs/snd_ulaw_mono_fixed.snd',
       'codecs/snd_sowt_stereo_fixed.snd', 'codecs/snd_variable_mono.snd']
# Markers, loops, instrument data and text, through the writers and the fault sweep.
META = ((0, 'meta/wave_markers_text.wav'), (1, 'meta/aiff_fidelity.aiff'),
        (2, 'meta/snd_extended_loop.snd'))


def riff(chunks):
    body = b'WAVE' + b''.join(cid + struct.pack('<I', len(b)) + b + b'\0' * (len(b) & 1)
                              for cid, b in chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def extended80(value):
    if value == 0:
        return bytes(10)
    import math
    m, e = math.frexp(value)
    return struct.pack('>HQ', 16383 + e - 1, int(math.ldexp(m, 64)))


def snd(kind, channels, frames, bits, rate, data, fixed=None, loop=(0, 0)):
    """An snd resource of format 2: one buffer command, a standard (0) or extended header."""
    head = struct.pack('>HHHHHI', 2, 0, 1, 0x8051, 0, 14)
    fixed = (rate & 0xFFFF) << 16 if fixed is None else fixed
    if kind == 0:
        return head + struct.pack('>IIIIIBB', 0, len(data), fixed, loop[0], loop[1], 0, 60) + data
    head += struct.pack('>IIIIIBB', 0, channels, fixed, 0, 0, 0xFF, 60)
    head += struct.pack('>I', frames) + extended80(rate) + bytes(12)
    return head + struct.pack('>HH', bits, 0) + bytes(12) + data


def resource_fork(bodies):
    """A resource fork holding the bodies as snd resources 128, 129, ..."""
    data = b''.join(struct.pack('>I', len(b)) + b for b in bodies)
    refs, at = b'', 0
    for i, b in enumerate(bodies):
        refs += struct.pack('>hhI', 128 + i, -1, at)[:5] + struct.pack('>I', at)[1:] + bytes(4)
        at += 4 + len(b)
    types = struct.pack('>H', 0) + b'snd ' + struct.pack('>HH', len(bodies) - 1, 10)
    map_ = bytes(22) + struct.pack('>HHH', 0, 28, 28 + len(types) + len(refs)) + types + refs
    header = struct.pack('>IIII', 256, 256 + len(data), len(data), len(map_))
    return header + bytes(240) + data + map_


def shared_fork(body, count):
    """A resource fork whose snd resources 128, 129, ... all point at one body."""
    data = struct.pack('>I', len(body)) + body
    refs = b''.join(struct.pack('>hhI', 128 + i, -1, 0) + bytes(4) for i in range(count))
    types = struct.pack('>H', 0) + b'snd ' + struct.pack('>HH', count - 1, 10)
    map_ = bytes(22) + struct.pack('>HHH', 0, 28, 28 + len(types) + len(refs)) + types + refs
    header = struct.pack('>IIII', 256, 256 + len(data), len(data), len(map_))
    return header + bytes(240) + data + map_


def str_fork(strings):
    """A resource fork of 'STR ' resources (id, Pascal string body), names
    after the reference lists, the last name running past the map as
    libsndfile writes it."""
    data = b''.join(struct.pack('>I', len(b)) + b for _, b in strings)
    refs, names, at = b'', b'', 0
    for rid, b in strings:
        name = b'str-%d' % rid
        refs += struct.pack('>hhI', rid, len(names), at) + bytes(4)
        names += bytes([len(name)]) + name
        at += 4 + len(b)
    types = struct.pack('>H', 0) + b'STR ' + struct.pack('>HH', len(strings) - 1, 10)
    map_ = bytes(22) + struct.pack('>HHH', 0, 28, 28 + len(types) + len(refs)) + types + refs + names
    header = struct.pack('>IIII', 256, 256 + len(data), len(data), len(map_) - 2)
    return header + bytes(240) + data + map_


def sd2_seeds():
    """Forks of Sound Designer II files: sound ones and ones whose strings
    are missing, cut or out of range."""
    p = lambda text: bytes([len(text)]) + text
    return {
        'sd2_16bit.rsrc': str_fork([(1000, p(b'2')), (1001, p(b'44100.000000')), (1002, p(b'2'))]),
        'sd2_8bit_fraction.rsrc': str_fork([(1000, p(b'1')), (1001, p(b'22049.5')), (1002, p(b'1'))]),
        'sd2_no_rate.rsrc': str_fork([(1000, p(b'3')), (1002, p(b'1'))]),
        'sd2_bad.rsrc': str_fork([(1000, p(b'9')), (1001, p(b'-1e99')), (1002, b'\x05 2')]),
    }


def crc16(data):
    """CRC-16/XMODEM, as MacBinary II and BinHex use it."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = (crc << 1 ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def macbinary(name, data_fork, resource):
    """A MacBinary II file holding the two forks."""
    head = bytearray(128)
    head[1] = len(name)
    head[2:2 + len(name)] = name
    head[65:73] = b'sfilmove'
    head[83:91] = struct.pack('>II', len(data_fork), len(resource))
    head[122:124] = bytes([129, 129])
    head[124:126] = struct.pack('>H', crc16(bytes(head[:124])))
    pad = lambda b: b + bytes(-len(b) % 128)
    return bytes(head) + pad(data_fork) + pad(resource)


def binhex_plain(name, data_fork, resource):
    """A decoded BinHex stream; the fuzz target sets its CRCs."""
    header = bytes([len(name)]) + name + b'\0' + b'AIFFSSND' + bytes(2)
    header += struct.pack('>II', len(data_fork), len(resource))
    return header + bytes(2) + data_fork + bytes(2) + resource + bytes(2)


def hostile_inputs():
    """Sounds the writers must refuse or hold whole: rate 0, channel counts that
    overflow the targets' fields, an MS ADPCM block cut short of its samples."""
    pattern = bytes((i * 7 + 3) & 0xFF for i in range(400))
    def pcm_fmt(channels, rate, bits):
        align = channels * ((bits + 7) // 8)
        return struct.pack('<HHIIHH', 1, channels, rate, rate * align, align, bits)
    coefs = (256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232)
    # Blocks of 256 bytes hold 500 samples, the header says 300; one block cut to 177 bytes.
    msadpcm = struct.pack('<HHIIHHHHH', 2, 1, 8000, 4096, 256, 4, 32, 300, 7) + \
        struct.pack('<14h', *coefs)
    block = bytes([0]) + struct.pack('<hhh', 16, 0, 0) + pattern[:170]
    wave = {
        'wave_rate_0.wav': riff([(b'fmt ', pcm_fmt(1, 0, 16)), (b'data', pattern)]),
        'wave_40000_channels.wav': riff([(b'fmt ', pcm_fmt(40000, 8000, 8)),
                                         (b'data', bytes(40000))]),
        'wave_msadpcm_cut_last_block.wav': riff([(b'fmt ', msadpcm), (b'data', block)]),
    }
    sndfiles = {
        'snd_standard_rate_0.snd': snd(0, 1, 0, 8, 0, pattern[:200]),
        'snd_extended_rate_0.snd': snd(0xFF, 1, 100, 16, 0, pattern[:200], fixed=0),
        'snd_extended_40000_channels.snd': snd(0xFF, 40000, 0, 16, 8000, b''),
    }
    return wave, sndfiles


def more_hostile_inputs():
    """Seeds of the other hostile inputs: an odd data chunk with no pad byte before
    the chunk after it, a loop past the sound's end, classic fractional rates, an
    INST loop naming a missing marker, references sharing one body, a MacBinary
    file inside BinHex."""
    pattern = bytes((i * 7 + 3) & 0xFF for i in range(1000))
    fmt8 = struct.pack('<HHIIHH', 1, 1, 8000, 8000, 1, 8)
    info = b'INFO' + b'INAM' + struct.pack('<I', 6) + b'title\0'
    unpadded = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt8)) + fmt8 + b'data' + \
        struct.pack('<I', 167) + pattern[:167] + b'LIST' + struct.pack('<I', len(info)) + info
    wave = {'wave_odd_data_no_pad.wav': b'RIFF' + struct.pack('<I', len(unpadded)) + unpadded}
    sndfiles = {'snd_loop_past_end.snd': snd(0, 1, 0, 8, 8000, pattern, loop=(500, 0xFFFFFFFF)),
                'snd22k_standard.snd': fixture('rates/snd22k_standard.snd'),
                'snd11k_extended.snd': fixture('rates/snd11k_extended.snd')}
    aiff = {'aiff22k_8bit.aiff': fixture('rates/aiff22k_8bit.aiff'),
            'loop_missing_marker.aiff': fixture('aiff/loop_missing_marker.aiff')}
    return wave, aiff, sndfiles


def main():
    for name in WAVE:
        put('fuzz_wave_reader', os.path.basename(name), fixture(name))
    for name in AIFF:
        put('fuzz_aiff_reader', os.path.basename(name), fixture(name))
    for name in SND:
        put('fuzz_snd_reader', os.path.basename(name), fixture(name))
    # Byte 0 picks the source reader (0 WAVE, 1 AIFF, 2 snd; +4: decoded by the host).
    for pick, names in ((0, WAVE[:2] + WAVE[5:6]), (1, AIFF[:1] + AIFF[12:13]), (2, SND[:1] + SND[4:5])):
        for name in names:
            for decoding in (0, 4):
                put('fuzz_writers', '%d_%s' % (pick | decoding, os.path.basename(name)),
                    bytes([pick | decoding]) + fixture(name))
    for pick, name in META:
        put('fuzz_writers', '%d_%s' % (pick, os.path.basename(name)), bytes([pick]) + fixture(name))
    # GSM 6.10, kept where the target packs it alike and decoded elsewhere.
    for pick, name in ((0, 'codecs/sox_gsm_mono.wav'), (1, 'codecs/sndfile_gsm_mono.aifc')):
        for decoding in (0, 4):
            put('fuzz_writers', '%d_%s' % (pick | decoding, os.path.basename(name)),
                bytes([pick | decoding]) + fixture(name))
    # 8000 Hz mono PCM of nine GSM frames, the last one cut: raw GSM encodes
    # it (past the eight frames its reader takes), the other writers keep it.
    import math
    tone = b''.join(struct.pack('<h', int(9000 * math.sin(i * 0.07))) for i in range(1290))
    voice = riff([(b'fmt ', struct.pack('<HHIIHH', 1, 1, 8000, 16000, 2, 16)), (b'data', tone)])
    for decoding in (0, 4):
        put('fuzz_writers', '%d_wave_s16_8000_nine_gsm_frames.wav' % decoding,
            bytes([decoding]) + voice)
    # GSM frames without their magic, which raw GSM refuses to keep.
    put('fuzz_writers', '1_aifc_gsm_frames_without_magic.aifc',
        b'\1' + fixture('fuzz/aifc_gsm_frames_without_magic.aifc'))
    # Byte 0: class (bits 0-1) and kind of call (bits 2-5); bytes 1-2: which call fails.
    for pick, names in ((0, WAVE[1:2] + WAVE[5:6]), (1, AIFF[:1] + AIFF[12:13]), (2, SND[:1] + SND[4:5])):
        for name in names:
            for kind, nth in ((0, 3), (1, 1), (4, 2), (5, 6), (9, 2), (10, 3)):
                put('fuzz_faults', '%d_%d_%d_%s' % (pick, kind, nth, os.path.basename(name)),
                    bytes([pick | kind << 2]) + struct.pack('<H', nth - 1) + fixture(name))
    for pick, name in META:
        for kind, nth in ((4, 3), (5, 9), (6, 12), (9, 20)):
            put('fuzz_faults', '%d_%d_%d_%s' % (pick, kind, nth, os.path.basename(name)),
                bytes([pick | kind << 2]) + struct.pack('<H', nth - 1) + fixture(name))
    # A block align unlike the rate's: every dictionary read of the IMA import fails in turn.
    for nth in range(1, 41, 3):
        name = 'edge/ima_align512_mono8000.wav'
        put('fuzz_faults', '0_6_%d_%s' % (nth, os.path.basename(name)),
            bytes([6 << 2]) + struct.pack('<H', nth - 1) + fixture(name))
    for name, channels, rate in (('ima/sox_mono11025.wav', 1, 11025),
                                 ('ima/sndfile_mono22050.wav', 1, 22050),
                                 ('ima/sox_stereo44100.wav', 2, 44100)):
        body = riff_data(fixture(name))[:3072]
        for read in (4096, 7):
            put('fuzz_adpcm', '%s_%d' % (os.path.basename(name), read),
                decompressor_seed(channels, rate, len(body), 0, read, 0, body))
    body = riff_data(fixture('edge/ima_align512_mono8000.wav'))
    put('fuzz_adpcm', 'ima_align512_mono8000.wav_4096',
        decompressor_seed(1, 8000, len(body), 512, 4096, 0, body))
    for name, channels, flags in (('snd/ima4_source.aifc', 1, 0),
                                  ('ima/sndfile_stereo44100.aifc', 2, 0),
                                  ('snd/compressed_ima4_stereo.snd', 2, 1)):
        data = fixture(name)
        body = ssnd_data(data) if name.endswith('.aifc') else data[64:]
        body = body[:3264]
        for read in (4096, 7):
            put('fuzz_ima4', '%s_%d' % (os.path.basename(name), read),
                decompressor_seed(channels, 44100, len(body), 0, read, flags, body))
    # TAVCODECS's decoders: the data of the codec fixtures, in each container
    # form the flags choose (bits 2-3).
    for target, name, channels, form in (
            ('fuzz_ulaw', 'codecs/sox_ulaw_mono.wav', 1, 0),
            ('fuzz_ulaw', 'codecs/sndfile_ulaw_mono.aifc', 1, 1),
            ('fuzz_alaw', 'codecs/ffmpeg_alaw_stereo.wav', 2, 0),
            ('fuzz_alaw', 'codecs/ffmpeg_alaw_stereo.aifc', 2, 1),
            ('fuzz_fl32', 'codecs/sox_float32_mono.wav', 1, 0),
            ('fuzz_fl32', 'codecs/ffmpeg_fl32_stereo.aifc', 2, 1),
            ('fuzz_fl64', 'codecs/ffmpeg_float64_stereo.wav', 2, 0),
            ('fuzz_fl64', 'codecs/sndfile_fl64_mono.aifc', 1, 1),
            ('fuzz_mac3', 'codecs/mace3_mono.aifc', 1, 0),
            ('fuzz_mac3', 'codecs/mace3_stereo.aifc', 2, 1),
            ('fuzz_mac6', 'codecs/mace6_mono.aifc', 1, 0),
            ('fuzz_mac6', 'codecs/mace6_stereo.aifc', 2, 1)):
        data = fixture(name)
        body = (riff_data(data) if name.endswith('.wav') else ssnd_data(data))[:3072]
        for read in (4096, 7):
            put(target, '%s_%d' % (os.path.basename(name), read),
                decompressor_seed(channels, 22050, len(body), 0, read, form << 2, body))
    # GSM 6.10: WAVE blocks of 65 bytes (the block align says so), AIFC frames.
    for name, align, form in (('codecs/sox_gsm_mono.wav', 65, 0),
                              ('codecs/sndfile_gsm_mono.aifc', 0, 1)):
        data = fixture(name)
        body = (riff_data(data) if name.endswith('.wav') else ssnd_data(data))[:3072]
        for read in (4096, 7):
            put('fuzz_gsm', '%s_%d' % (os.path.basename(name), read),
                decompressor_seed(1, 8000, len(body), align, read, form << 2, body))
    # MS ADPCM: frames per block and the fmt chunk's coefficient pairs follow.
    for name in ('codecs/sndfile_msadpcm_mono.wav', 'codecs/sndfile_msadpcm_stereo.wav',
                 'codecs/ffmpeg_msadpcm_stereo.wav'):
        data = fixture(name)
        channels, align = struct.unpack('<H', data[22:24])[0], struct.unpack('<H', data[32:34])[0]
        per_block, count = struct.unpack('<HH', data[38:42])
        coefs = data[42:42 + 4 * count]
        body = riff_data(data)[:3072]
        for read in (4096, 7):
            put('fuzz_msadpcm', '%s_%d' % (os.path.basename(name), read),
                decompressor_seed(channels, 22050, len(body), align, read, 0, b'') +
                struct.pack('<HB', per_block, count) + coefs + body)
    # The hostile sounds: bare, through the writers and the fault sweep, in a
    # resource fork in every wrapper's form the corpora have, and as fixtures
    # the regression test replays.
    wave, sndfiles = hostile_inputs()
    for name, data in wave.items():
        put('fuzz_wave_reader', name, data)
        put('fuzz_writers', '0_' + name, b'\0' + data)
        put('fuzz_faults', '0_0_1_' + name, b'\0' + struct.pack('<H', 0) + data)
        put('fuzz_embed', '0_' + name, b'\0\x10' + data)
    for name, data in sndfiles.items():
        put('fuzz_snd_reader', name, data)
        put('fuzz_writers', '2_' + name, b'\2' + data)
        put('fuzz_faults', '2_0_1_' + name, b'\2' + struct.pack('<H', 0) + data)
    for name, data in sd2_seeds().items():
        put('fuzz_resource_fork', name, data)
        put('fuzz_macbinary', name + '.bin', macbinary(b'take', pattern_of(600), data))
    fork = resource_fork(list(sndfiles.values()))
    put('fuzz_resource_fork', 'issue_snd.rsrc', fork)
    put('fuzz_binhex_plain', 'issue_snd.hqx.plain', binhex_plain(b'issue', b'', fork))
    for name in os.listdir(os.path.join(OUT, 'fuzz_resource_fork')):
        if name != 'issue_snd.rsrc':
            put('fuzz_binhex_plain', name + '.hqx.plain',
                binhex_plain(b'seed', b'', fixture_of(os.path.join(OUT, 'fuzz_resource_fork', name))))
    more_wave, more_aiff, more_snd = more_hostile_inputs()
    for pick, target, inputs in ((0, 'fuzz_wave_reader', more_wave),
                                 (1, 'fuzz_aiff_reader', more_aiff),
                                 (2, 'fuzz_snd_reader', more_snd)):
        for name, data in inputs.items():
            put(target, name, data)
            put('fuzz_writers', '%d_%s' % (pick, name), bytes([pick]) + data)
            put('fuzz_faults', '%d_0_1_%s' % (pick, name), bytes([pick]) + struct.pack('<H', 0) + data)
    shared = shared_fork(snd(0, 1, 0, 8, 8000, pattern_of(300)), 64)
    put('fuzz_resource_fork', 'shared_bodies.rsrc', shared)
    put('fuzz_binhex_plain', 'shared_bodies.hqx.plain', binhex_plain(b'shared', b'', shared))
    put('fuzz_binhex_plain', 'macbinary_inside.hqx.plain',
        binhex_plain(b'nested', macbinary(b'Sounds', b'', fork), b''))
    put('fuzz_macbinary', 'shared_bodies.bin', macbinary(b'Sounds', b'', shared))
    fixtures = os.path.join(FIX, 'fuzz')
    for name, data in list(wave.items()) + list(sndfiles.items()):
        with open(os.path.join(fixtures, name), 'wb') as f:
            f.write(data)
    return 0


def pattern_of(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def fixture_of(path):
    with open(path, 'rb') as f:
        return f.read()


if __name__ == '__main__':
    sys.exit(main())
