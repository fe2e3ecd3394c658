// French texts of the file errors people meet: a table, so that the message does not depend on which locales are installed.
#include "formats/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace kelvane {
namespace {

// Pairs an errno value with its fixed French text, stored as a UTF-8 literal, so the result never
// depends on the locales installed.
struct ErrorText {
  int errorNumber;
  const char* text;
};

// Searched from the top and the first equal value wins, so if two of these macros shared a value
// on some platform, the earlier entry's text would be the one returned.
constexpr ErrorText kErrorTexts[] = {
    {EPERM, "Opération non permise"},
    {ENOENT, "Aucun fichier ou dossier de ce type"},
    {EINTR, "Appel système interrompu"},
    {EIO, "Erreur d'entrée/sortie"},
    {ENXIO, "Aucun périphérique ou adresse"},
    {EBADF, "Mauvais descripteur de fichier"},
    {EAGAIN, "Ressource temporairement non disponible"},
    {ENOMEM, "Ne peut allouer de la mémoire"},
    {EACCES, "Permission non accordée"},
    {EBUSY, "Périphérique ou ressource occupé"},
    {EEXIST, "Le fichier existe"},
    {EXDEV, "Lien physique inter-périphérique invalide"},
    {ENODEV, "Aucun périphérique de ce type"},
    {ENOTDIR, "N'est pas un dossier"},
    {EISDIR, "Est un dossier"},
    {EINVAL, "Argument invalide"},
    {ENFILE, "Trop de fichiers ouverts dans le système"},
    {EMFILE, "Trop de fichiers ouverts"},
    {ETXTBSY, "Fichier texte occupé"},
    {EFBIG, "Fichier trop gros"},
    {ENOSPC, "Aucun espace disponible sur le périphérique"},
    {ESPIPE, "Repérage non permis"},
    {EROFS, "Système de fichiers accessible en lecture seulement"},
    {ENAMETOOLONG, "Nom de fichier trop long"},
    {ENOTEMPTY, "Le dossier n'est pas vide"},
    {ELOOP, "Trop de niveaux de liens symboliques"},
    {EOVERFLOW, "Valeur trop grande pour le type défini de données"},
    {ESTALE, "Panne d'accès au fichier"},
    {EDQUOT, "Débordement du quota d'espace disque"},
};

}  // namespace

// A linear scan of the table; any value the table lacks, including zero or a negative number,
// falls through to std::strerror, whose text follows the C library's current locale and is copied
// into the returned string.
std::string SystemErrorText(int errorNumber) {
  for (const ErrorText& entry : kErrorTexts)
    if (entry.errorNumber == errorNumber) return entry.text;
  return std::strerror(errorNumber);
}

// Values from the generic and system categories are errno numbers on POSIX, so they go through the
// French table; an error_code from any other category keeps the text its own category gives.
std::string SystemErrorText(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category())
    return SystemErrorText(error.value());
  return error.message();
}

}  // namespace kelvane
