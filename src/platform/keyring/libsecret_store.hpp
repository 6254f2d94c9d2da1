// The libsecret side of the credential store, for code that must speak to the Secret
// Service itself (the keyring tests clear their entries through it).
#pragma once

#include <libsecret/secret.h>

#include <string>

#include "core/error.hpp"

namespace lumora::keyring {

// The one schema of every entry: string attributes "service" and "account". Its name is
// part of every lookup (the xdg:schema attribute), so it must never change.
const SecretSchema* libsecret_schema();

// The Keyring error for a failure of a libsecret call: "Couldn't access platform secure
// storage: …" when the service could not be reached, is locked or a prompt was dismissed,
// "Platform secure storage failure: …" otherwise; the detail is the GError's message.
AppError keyring_error_from(const GError* error);

}  // namespace lumora::keyring
