#pragma once

#include "controller/url_opener.h"

#include <memory>

// The engine's application-side URL launcher (installed by the plugin registration at entry).
std::shared_ptr<UrlOpener> engineUrlOpener();
