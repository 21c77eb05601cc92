#include "ingest/brain/running_version.h"

#include "foundation/build_info.h"
#include "foundation/text/utf8.h"

namespace QorIngest {

// The texts are cut from the build banner, whose form the build identity keeps.
RunningVersion MakeRunningVersion() {
  return RunningVersion{L"v" + Utf8ToWide(build_info::Version()), build_info::BuildDateText(),
                        Utf8ToWide(build_info::SourceRevision())};
}

std::wstring BuildDateTimeText() { return L" " + build_info::BuildDateText() + L" " + Utf8ToWide(build_info::BuildTime()); }

}  // namespace QorIngest
