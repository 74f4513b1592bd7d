// A PVM slave for the copy-token tests: it receives a file name and a hold
// time from its master, asks for a copy token, and while it holds the token
// writes when it got it and when it gives it back (CLOCK_REALTIME, ns).
#include <time.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "dc/dc_comm.h"
#include "dc/dc_ctok.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main() {
  using namespace qvk::dc;
  flags.logunit = 43;
  if (!inicomm() || ints.mastertid <= 0) return 2;
  msg_info info;
  std::string out;
  int hold_ms = 0;
  if (recv_from_master(tag_data, info) != 1 || msg_upkstr(out, 255) < 0) errex("no file name");
  out.erase(out.find_last_not_of(' ') + 1);
  if (recv_from_master(tag_data, info) != 1 || unpack_int(hold_ms) < 0) errex("no hold time");
  if (!reqctok(ints.mytid, 30.0)) errex("no token");
  std::ofstream(out, std::ios::app) << "got " << now_ns() << std::endl;
  std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
  std::ofstream(out, std::ios::app) << "rel " << now_ns() << std::endl;
  relctok(ints.mytid);
  termcomm(0);
}
