// The errors that end a call after its settings are read, as values: the
// exit status, the reply's message (errMess, the same in every format) and,
// for a person, the line of help that the text format writes after it,
// made in one place, as a setting's error is (settings.hpp: SettingError).
#pragma once

#include <string>
#include <string_view>

#include "forecast/out/replies.hpp"

namespace forecast {

struct CallError {
    ExitStatus status;
    std::string message;
    std::string_view help = {};  // none for most
};

// curl's error `code` (93): "Curl error, status = 6", with a line of help for
// the codes that a user can act on.
CallError curlfailed(int code);
// The file is no product, or curl's output could not be read (94).
CallError unreadablefile();
// No pipe for curl's output could be made (94).
CallError nopipe();
// --offline with nothing in the cache (93).
CallError notcached();

}  // namespace forecast
