// Video segments coded by the program, read back by libavcodec's DV decoder: places, pictures, rate.
#include "formats/dv_segment_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dshow/filters/ffmpeg_support.h"
#include "formats/dv_ac_codes.h"
#include "formats/dv_video_segments.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kelvane {
namespace {

using dshow::CodecContextPtr;
using dshow::FramePtr;
using dshow::PacketPtr;

// One parameter set per TV system: the frame height, the pixel format fed to libavcodec, and how
// many luma samples one chroma sample spans across and down, which the tests use to size the
// chroma planes.
struct SystemCase {
  const char* name;
  DvSystem system;
  int height;
  AVPixelFormat format;
  int chromaWidthDivisor;
  int chromaHeightDivisor;
};

// Lets gtest name each instantiation by the system's name instead of dumping the struct's bytes.
void PrintTo(const SystemCase& c, std::ostream* out) { *out << c.name; }

// 4:2:0 halves chroma both ways, so PAL chroma planes are 360 by 288.
const SystemCase kPal{"PAL", DvSystem::System625_50, 576, AV_PIX_FMT_YUV420P, 2, 2};
// 4:1:1 quarters chroma width only, so NTSC chroma planes are 180 by 480.
const SystemCase kNtsc{"NTSC", DvSystem::System525_60, 480, AV_PIX_FMT_YUV411P, 4, 1};

// A picture in the system's planes, each sample given by a function of the plane and the place.
template <typename SampleFunction>
FramePtr MakePlanes(const SystemCase& system, SampleFunction sample) {
  // Width is 720 for both systems; with alignment 0 av_frame_get_buffer picks its own, so a
  // linesize may exceed the width, which is why every write below steps rows by linesize.
  FramePtr frame(av_frame_alloc());
  frame->width = 720;
  frame->height = system.height;
  frame->format = system.format;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? 720 : 720 / system.chromaWidthDivisor;
    const int height = plane == 0 ? system.height : system.height / system.chromaHeightDivisor;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        frame->data[plane][frame->linesize[plane] * y + x] = static_cast<std::uint8_t>(sample(plane, x, y));
  }
  return frame;
}

// Copies only the three plane pointers and strides, so the encoder reads the AVFrame's own buffers
// and the frame must outlive the result.
ConstYuvPlanes PlanesOf(const AVFrame& frame) {
  return {{frame.data[0], frame.data[1], frame.data[2]}, {frame.linesize[0], frame.linesize[1], frame.linesize[2]}};
}

// Gives a complete reference DV frame; the tests use it both as a quality baseline and as a
// container whose video segments they overwrite in place.
std::vector<std::uint8_t> EncodeWithLibavcodec(const SystemCase& system, AVFrame& picture) {
  CodecContextPtr encoder(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_DVVIDEO)));
  encoder->width = 720;
  encoder->height = system.height;
  encoder->pix_fmt = system.format;
  // 25 frames per second for 625/50 and 30000/1001 for 525/60.
  encoder->time_base = system.system == DvSystem::System625_50 ? AVRational{1, 25} : AVRational{1001, 30000};
  EXPECT_GE(avcodec_open2(encoder.get(), nullptr, nullptr), 0);
  PacketPtr packet(av_packet_alloc());
  picture.pts = 0;
  EXPECT_GE(avcodec_send_frame(encoder.get(), &picture), 0);
  // One frame in, one packet out; a failed expectation is recorded, but the function still returns
  // whatever the packet holds.
  EXPECT_GE(avcodec_receive_packet(encoder.get(), packet.get()), 0);
  return {packet->data, packet->data + packet->size};
}

FramePtr Decode(const std::vector<std::uint8_t>& dv) {
  CodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_DVVIDEO)));
  EXPECT_GE(avcodec_open2(decoder.get(), nullptr, nullptr), 0);
  PacketPtr packet(av_packet_alloc());
  // libavcodec needs AV_INPUT_BUFFER_PADDING_SIZE extra bytes after packet data because its bit
  // readers may read past the end; the packet size below stays the unpadded length.
  std::vector<std::uint8_t> padded(dv);
  padded.resize(dv.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  packet->data = padded.data();
  packet->size = static_cast<int>(dv.size());
  FramePtr frame(av_frame_alloc());
  EXPECT_GE(avcodec_send_packet(decoder.get(), packet.get()), 0);
  EXPECT_GE(avcodec_receive_frame(decoder.get(), frame.get()), 0);
  return frame;
}

// Peak signal to noise ratio of one plane, in dB, over the rectangle given (in the plane's samples).
double Psnr(const AVFrame& a, const AVFrame& b, int plane, int width, int height) {
  double squares = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double difference = a.data[plane][a.linesize[plane] * y + x] - b.data[plane][b.linesize[plane] * y + x];
      squares += difference * difference;
    }
  // PSNR is 10 log10(255² / MSE) for 8-bit samples, so an MSE of 1 gives about 48.1 dB.
  const double mean = squares / (static_cast<double>(width) * height);
  // Identical planes give MSE 0 and an infinite ratio, so a fixed 99 dB stands in.
  return mean == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

// Smooth shading, sharp white strokes like text and a square of noise, which no quantization keeps whole.
int TestSample(int plane, int x, int y) {
  // Chroma is a sinusoid of amplitude 50 around 128; adding the plane number shifts the phase, so
  // the two chroma planes differ.
  if (plane > 0) return 128 + static_cast<int>(50 * std::sin(x / 11.0 + plane) * std::cos(y / 17.0));
  // A 160 by 100 luma square at x 400 to 559, y 300 to 399 gets a hash of the sample's position,
  // which is the same on every run but looks random.
  if (x >= 400 && x < 560 && y >= 300 && y < 400) {
    std::uint32_t hash = static_cast<std::uint32_t>(y * 720 + x) * 2654435761u;
    hash ^= hash >> 15;
    hash *= 2246822519u;
    hash ^= hash >> 13;
    return static_cast<int>(hash & 0xffu);
  }
  // In a 240 by 40 band, x / 3 % 4 == 0 holds for x = 12k to 12k + 2, giving strokes three pixels
  // wide every twelve pixels at 235.
  if (x >= 100 && x < 340 && y >= 100 && y < 140 && (x / 3) % 4 == 0) return 235;
  // Elsewhere the luma is smooth shading of amplitude 80 around 128.
  return 128 + static_cast<int>(80 * std::sin(x / 23.0) * std::cos(y / 31.0));
}

class DvSegmentEncoderTest : public ::testing::TestWithParam<SystemCase> {};

// Encodes one segment at a time from an all-white picture into a grey frame, then checks that
// exactly that segment's macroblocks turn white, and tallies how often each pixel is covered.
TEST_P(DvSegmentEncoderTest, EachMacroblockLandsWhereItsSegmentSays) {
  const SystemCase& system = GetParam();
  FramePtr grey = MakePlanes(system, [](int, int, int) { return 128; });
  FramePtr white = MakePlanes(system, [](int plane, int, int) { return plane == 0 ? 235 : 128; });
  const std::vector<std::uint8_t> greyFrame = EncodeWithLibavcodec(system, *grey);
  FramePtr greyDecoded = Decode(greyFrame);
  std::vector<int> coveredBy(static_cast<std::size_t>(720 * system.height), 0);
  for (int sequence = 0; sequence < SequencesOf(system.system); ++sequence) {
    for (int segment = 0; segment < kSegmentsPerSequence; ++segment) {
      // A fresh grey copy each time, so only the current segment differs from greyFrame.
      std::vector<std::uint8_t> frame = greyFrame;
      EncodeVideoSegment(PlanesOf(*white), system.system, sequence, segment,
                         frame.data() + VideoSegmentOffset(sequence, segment));
      FramePtr decoded = Decode(frame);
      std::vector<bool> inside(static_cast<std::size_t>(720 * system.height), false);
      for (int m = 0; m < kMacroblocksPerSegment; ++m) {
        const DvMacroblock macroblock = MacroblockOf(system.system, sequence, segment, m);
        for (int y = macroblock.y; y < macroblock.y + macroblock.height; ++y)
          for (int x = macroblock.x; x < macroblock.x + macroblock.width; ++x) {
            inside[static_cast<std::size_t>(y * 720 + x)] = true;
            ++coveredBy[static_cast<std::size_t>(y * 720 + x)];
          }
      }
      int misplaced = 0;
      for (int y = 0; y < system.height; ++y)
        for (int x = 0; x < 720; ++x) {
          const int luma = decoded->data[0][decoded->linesize[0] * y + x];
          const int before = greyDecoded->data[0][greyDecoded->linesize[0] * y + x];
          const bool expected = inside[static_cast<std::size_t>(y * 720 + x)];
          // Pixels inside may land within 2 of 235 after the round trip; pixels outside must equal
          // the grey decode exactly, since their bytes were not touched.
          if (expected ? std::abs(luma - 235) > 2 : luma != before) ++misplaced;
        }
      // ASSERT stops at the first segment with a misplaced pixel, so one bad mapping does not
      // flood the log.
      ASSERT_EQ(misplaced, 0) << "sequence " << sequence << " segment " << segment;
    }
  }
  // Every pixel belongs to exactly one macroblock.
  for (std::size_t i = 0; i < coveredBy.size(); ++i) ASSERT_EQ(coveredBy[i], 1) << "pixel " << i;
}

// Replaces every segment of a grey libavcodec frame with this encoder's output for the test
// picture, so the whole frame is ours, then compares its quality with libavcodec's own encoding of
// the same picture.
TEST_P(DvSegmentEncoderTest, RecodedFrameDecodesAsWellAsLibavcodecsOwn) {
  const SystemCase& system = GetParam();
  FramePtr picture = MakePlanes(system, TestSample);
  FramePtr grey = MakePlanes(system, [](int, int, int) { return 128; });
  std::vector<std::uint8_t> frame = EncodeWithLibavcodec(system, *grey);
  for (int sequence = 0; sequence < SequencesOf(system.system); ++sequence)
    for (int segment = 0; segment < kSegmentsPerSequence; ++segment)
      EncodeVideoSegment(PlanesOf(*picture), system.system, sequence, segment,
                         frame.data() + VideoSegmentOffset(sequence, segment));
  FramePtr ours = Decode(frame);
  // The noise did not fit at the finest quantization: the rate control had its say.
  int coarser = 0;
  for (int sequence = 0; sequence < SequencesOf(system.system); ++sequence)
    for (int segment = 0; segment < kSegmentsPerSequence; ++segment)
      for (std::size_t m = 0; m < kMacroblocksPerSegment; ++m)
        coarser += (frame[VideoSegmentOffset(sequence, segment) + m * kDifBlockSize + 3] & 0x0f) < 15 ? 1 : 0;
  // More than 20 such macroblocks over the frame shows that the noise square forced coarser steps.
  EXPECT_GT(coarser, 20);
  FramePtr theirs = Decode(EncodeWithLibavcodec(system, *picture));
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? 720 : 720 / system.chromaWidthDivisor;
    const int height = plane == 0 ? system.height : system.height / system.chromaHeightDivisor;
    const double ourPsnr = Psnr(*ours, *picture, plane, width, height);
    const double theirPsnr = Psnr(*theirs, *picture, plane, width, height);
    // Each plane must come within 1 dB of libavcodec's result and stay above 30 dB outright.
    EXPECT_GT(ourPsnr, theirPsnr - 1.0) << "plane " << plane;
    EXPECT_GT(ourPsnr, 30.0) << "plane " << plane;
  }
  // The smooth top rows are kept almost exactly.
  EXPECT_GT(Psnr(*ours, *picture, 0, 720, 96), 45.0);
}

// Encodes every segment twice, once with each RowLoops choice, into separate copies of the grey
// frame, and requires the bytes to match.
TEST_P(DvSegmentEncoderTest, FastestLoopsCodeThePortableBytes) {
  const SystemCase& system = GetParam();
  FramePtr picture = MakePlanes(system, TestSample);
  FramePtr grey = MakePlanes(system, [](int, int, int) { return 128; });
  const std::vector<std::uint8_t> greyFrame = EncodeWithLibavcodec(system, *grey);
  std::vector<std::uint8_t> fastest = greyFrame;
  std::vector<std::uint8_t> portable = greyFrame;
  for (int sequence = 0; sequence < SequencesOf(system.system); ++sequence)
    for (int segment = 0; segment < kSegmentsPerSequence; ++segment) {
      const std::size_t offset = VideoSegmentOffset(sequence, segment);
      EncodeVideoSegment(PlanesOf(*picture), system.system, sequence, segment, fastest.data() + offset,
                         RowLoops::Fastest);
      EncodeVideoSegment(PlanesOf(*picture), system.system, sequence, segment, portable.data() + offset,
                         RowLoops::Portable);
    }
  // Without this check, two variants that both left the frame grey would pass as equal.
  EXPECT_NE(fastest, greyFrame);
  // Compared with == inside EXPECT_TRUE, so a failure does not print both whole frames.
  EXPECT_TRUE(fastest == portable);
}

// Runs each parameterized test once for PAL and once for NTSC.
INSTANTIATE_TEST_SUITE_P(Systems, DvSegmentEncoderTest, ::testing::Values(kPal, kNtsc));

// In the cases, bits holds the code right-aligned in its low length bits, with the sign as the
// last bit, so {0, 1} gives 000 and its negative gives 001.
TEST(DvAcCodes, ShortestCodesOfTheTable) {
  // (zeros, amplitude) -> code with its sign bit; the escapes and split runs where the table has no pair.
  struct Case {
    int zeros;
    int amplitude;
    bool negative;
    std::uint32_t bits;
    int length;
  };
  const Case cases[] = {
      {0, 1, false, 0b000, 3},                          // 00 s
      {0, 1, true, 0b001, 3},
      {1, 1, false, 0b01110, 5},                        // 0111 s
      {0, 22, true, 0b1111011111, 10},                  // last 9-bit code 111101111 s
      {0, 23, false, (0x7f00u | 23u) << 1, 16},         // escape
      {14, 1, false, 0b1111000110, 10},                 // 9-bit 111100011 s
      {20, 3, false, ((0x1f80u | 19u) << 5) | (0b1000u << 1), 13 + 4 + 1},  // 20 zeros, then 0/3
  };
  // Both the pattern and the length are checked, since the same bits with a different length would
  // be a different code.
  for (const Case& c : cases) {
    const DvAcCode code = DvCoefficientCode(c.zeros, c.amplitude, c.negative);
    EXPECT_EQ(code.bits, c.bits) << c.zeros << "/" << c.amplitude;
    EXPECT_EQ(code.length, c.length) << c.zeros << "/" << c.amplitude;
  }
}

}  // namespace
}  // namespace kelvane
