// Writes the read-path fuzzer's seed PDFs into the directory given (normally
// fuzz/corpus/read_path): small documents of different shapes, so mutation
// starts from every part of the format the add-on leans on, plus the small
// damaged files the tests already use. Every seed stays small, because a
// render at 2560 pixels is paid for every input, however short.
//
//   docleaf_make_fuzz_seeds fuzz/corpus/read_path
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/hostile_pdfs.h"
#include "tests/support/jpeg_encode.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace docleaf::testing;

// Damaged files larger than this would crowd the corpus without teaching
// the mutator anything the small ones do not.
constexpr size_t kMaxHostileSeedSize = 8 * 1024;

std::string Ref(int id) { return std::to_string(id) + " 0 R"; }

std::string TextPages() {
  PageSetup first = SolidPage(Letter(), 0.9, 0.9, 1.0);
  first.text = "First page";
  PageSetup second = A4Landscape();
  second.fills.push_back({{100, 100, 300, 200}, 0, 0.5, 0});
  second.text = "Second (landscape)";
  return MakePdf({first, second});
}

std::string CroppedAndRotated() {
  PageSetup cropped = RedLetter();
  cropped.cropBox = Rect{153, 198, 459, 594};
  cropped.text = "Cropped";
  PageSetup rotated = SolidPage(A4Portrait(), 0, 0, 1);
  rotated.rotate = 90;
  rotated.text = "Rotated";
  return MakePdf({cropped, rotated});
}

std::string ThinStrip() {
  PageSetup strip;
  strip.mediaBox = {0, 0, 20, 2000};
  strip.fills.push_back({{0, 0, 20, 1000}, 0, 0, 0});
  return MakePdf({strip});
}

// Five pages in a tree two kids wide, so page lookups go through
// intermediate /Pages nodes.
std::string NestedPageTree() {
  PdfWriter writer;
  const int content = writer.AddStream("", "0 0 1 rg 100 100 400 600 re f");
  const int pages = AddPageTree(
      writer, 5,
      [&](int, int parent) {
        return "<< /Type /Page /Parent " + Ref(parent) + " /MediaBox [0 0 612 792] /Contents " +
               Ref(content) + " >>";
      },
      2);
  return writer.Finish(writer.Add("<< /Type /Catalog /Pages " + Ref(pages) + " >>"));
}

// Two by two RGB pixels drawn inline in the content stream.
std::string InlineImage() {
  PageSetup page = Letter();
  page.extraContent = "q 400 0 0 400 100 200 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID\n" +
                      std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12) +
                      "\nEI Q\n";
  return MakePdf({page});
}

// A tiny baseline JPEG, for a DCTDecode image the renderer has to decode.
std::string TinyJpeg() {
  constexpr int kSide = 8;
  const std::vector<uint8_t> jpeg = EncodeRgbJpeg(kSide, kSide, 75, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 32), static_cast<uint8_t>(y * 32), 128};
  });
  return std::string(jpeg.begin(), jpeg.end());
}

std::string JpegImage() {
  PdfWriter writer;
  const int pages = writer.Reserve();
  const int image = writer.AddStream(
      "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /DCTDecode",
      TinyJpeg());
  const int content = writer.AddStream("", "q 300 0 0 300 150 250 cm /Im1 Do Q");
  const int page = writer.Add("<< /Type /Page /Parent " + Ref(pages) +
                              " /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " +
                              Ref(image) + " >> >> /Contents " + Ref(content) + " >>");
  writer.Set(pages, "<< /Type /Pages /Kids [" + Ref(page) + "] /Count 1 >>");
  return writer.Finish(writer.Add("<< /Type /Catalog /Pages " + Ref(pages) + " >>"));
}

// The same document rewritten by qpdf with compressed object and
// cross-reference streams, which our writer never produces.
std::optional<std::string> Compressed(const std::string& pdf) {
  try {
    TempDir dir;
    const std::string in = dir.Write("in.pdf", pdf);
    const std::string out = dir.Join("out.pdf");
    const std::string command = "qpdf --object-streams=generate --compress-streams=y '" + in +
                                "' '" + out + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) ||
        (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) {
      return std::nullopt;
    }
    return ReadFile(out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  size_t total = 0;
  auto write = [&](const std::string& name, const std::string& bytes) {
    WriteFile((out / (name + ".pdf")).string(), bytes);
    total += bytes.size();
  };
  auto writeIfMade = [&](const std::string& name, const std::optional<std::string>& bytes) {
    if (bytes) {
      write(name, *bytes);
    } else {
      std::fprintf(stderr, "skipped %s: qpdf did not run\n", name.c_str());
    }
  };

  write("text_pages", TextPages());
  write("cropped_and_rotated", CroppedAndRotated());
  write("thin_strip", ThinStrip());
  write("nested_page_tree", NestedPageTree());
  write("inline_image", InlineImage());
  write("jpeg_image", JpegImage());
  write("empty_page_tree", MakeEmptyDocumentPdf());
  writeIfMade("compressed_streams", Compressed(TextPages()));
  writeIfMade("encrypted_no_user_password", EncryptWithQpdf(MakePdf({RedLetter()}), "", "owner"));
  writeIfMade("encrypted_with_password", EncryptWithQpdf(MakePdf({RedLetter()}), "user", "owner"));
  for (const HostilePdf& hostile : HostilePdfs()) {
    if (hostile.slowToRender || hostile.bytes.empty() ||
        hostile.bytes.size() > kMaxHostileSeedSize) {
      continue;
    }
    write("damaged_" + hostile.name, hostile.bytes);
  }
  std::fprintf(stderr, "wrote %zu bytes of seeds to %s\n", total, out.c_str());
  return 0;
}
