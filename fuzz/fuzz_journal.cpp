// Fuzz target of the journal reader: the input (after one parameter byte)
// is a restart file and the records of its journal behind a line
// "%%journal%%".  The target writes "restart" and "restart.journal", whose
// first record it makes itself so that it names the restart file as it
// stands (its size, hash and values per step): in the layout of version 3
// (the identity journal_id below; parameter bits 0-1 zero or three), 2 or 1.
// The records behind it are then read as qvk reads them (read_restart) and
// as the qvkdc master loads them (read_restart_all); bit 2 asks for Raman
// intensities at one laser frequency.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "control/qvk_control.h"
#include "control/qvk_restart.h"
#include "control/qvk_restart_journal.h"
#include "fuzz_common.h"

namespace {

constexpr std::uint64_t journal_id = 0x5eed5eed5eed5eedull;  // the seeds' records carry it too
constexpr std::string_view parting = "\n%%journal%%\n";

std::string hex16(std::uint64_t h) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvk;
  fuzz::enter_private_dir();
  const fuzz::split_input in = fuzz::take_head(data, size);
  const int version = (in.head & 3) == 1 ? 1 : (in.head & 3) == 2 ? 2 : 3;
  const bool raman = (in.head & 4) != 0;
  const std::string_view text(reinterpret_cast<const char*>(in.data), in.size);
  const std::size_t cut = text.find(parting);
  const std::string restart(text.substr(0, cut));
  const std::string records(cut == std::string_view::npos ? std::string_view() : text.substr(cut + parting.size()));
  std::remove("restart.journal");
  fuzz::put("restart", restart);

  // As the qvkdc master loads the file (with its journal, when one is
  // there): the header, and whether it could be read.
  restart_head head;
  auto load_all = [&] {
    int status = restart_head_bad;
    fuzz::survive([&] {
      dmatrix g, dp, p, gl, ga, a;
      std::vector<int> flags;
      std::vector<std::string> names;
      std::string fault;
      journal_note note;
      status = read_restart_all("restart", 1, raman, false, head, g, dp, p, gl, ga, a, flags, names, fault, &note);
    });
    return status;
  };
  // The values of a stored step, from the file's header.
  const int nvalues = load_all() != restart_head_bad ? journal_values_per_step(head) : 0;
  std::string journal;
  if (version == 3) {
    journal = journal_head(journal_id, restart.size(), journal_hash(restart), nvalues).text;
  } else {
    const std::string payload = "qvk restart journal " + std::to_string(version) + "\nrestart " +
                                std::to_string(restart.size()) + " " + hex16(journal_hash(restart)) + "\nvalues " +
                                std::to_string(nvalues) + "\n";
    journal = "@ " + std::to_string(payload.size()) + " " + hex16(journal_hash(payload)) + "\n" + payload;
  }
  fuzz::put("restart.journal", journal + records);

  fuzz::survive([&] {
    control_rec ctrl;
    init_ctrl(ctrl);
    if (raman) ctrl.dynfreq.assign(1, 0.0);
    dmatrix g, dp, p, gl, ga, a;
    std::vector<int> flags;
    std::vector<std::string> names;
    int status = 0;
    read_restart("restart", ctrl, g, dp, p, gl, ga, a, flags, names, status, raman, false, nullptr);
    destroy_control(ctrl);
  });
  load_all();
  return 0;
}
