// TWebUnit::DBTime: the booking page. For now only its heading; the day's list, the start and
// end buttons and the posting hook come with the time booking.
#include <mutex>
#include <string>

#include "app/webunit1.h"

namespace quorvel {

void TWebUnit::DBTime(TWebRes& wr) {
  if (!dbOpen(&wr)) return;
  std::string user;
  if (wr.Session) {
    std::lock_guard<std::recursive_mutex> lk(wr.Session->lock);
    user = wr.rSession("uid");
  }
  wr.wVar("content", "<h1>Buchung (" + pageText(user, false) + ")</h1>", "v", true);
}

}  // namespace quorvel
