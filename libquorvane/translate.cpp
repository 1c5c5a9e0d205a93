#include "translate.h"

#include "service_support.h"

#include <map>
#include <string_view>

namespace standin {
namespace {

const std::map<std::string_view, std::string_view>& french() {
    static const std::map<std::string_view, std::string_view> table{
        {"Settings", "Paramètres"},
        {"General", "Général"},
        {"Security", "Sécurité"},
        {"Network", "Réseau"},
        {"Display", "Affichage"},
        {"Account", "Compte"},
        {"About", "À propos"},
        {"Connect", "Se connecter"},
        {"Cancel", "Annuler"},
        {"OK", "OK"},
        {"Close", "Fermer"},
        {"Language", "Langue"},
        {"Theme", "Thème"},
        {"Light", "Clair"},
        {"Dark", "Sombre"},
        {"Follow System", "Suivre le système"},
        {"Default", "Par défaut"},
        {"Your Desktop", "Votre bureau"},
        {"ID", "ID"},
        {"Password", "Mot de passe"},
        {"One-time Password", "Mot de passe à usage unique"},
        {"Control Remote Desktop", "Contrôler le bureau à distance"},
        {"Recent sessions", "Sessions récentes"},
        {"Favorites", "Favoris"},
        {"Discovered", "Découverts"},
        {"Address book", "Carnet d'adresses"},
        {"Remote Desktop", "Bureau à distance"},
        {"Transfer file", "Transférer des fichiers"},
        {"Successful", "Réussi"},
        {"Failed", "Échec"},
        {"Ready", "Prêt"},
        {"Install", "Installer"},
        {"Login", "Connexion"},
        {"Logout", "Déconnexion"},
        {"Start service", "Démarrer le service"},
        {"Stop service", "Arrêter le service"},
        {"Prompt", "Invite"},
        {"Error", "Erreur"},
    };
    return table;
}

} // namespace

std::string translate(const std::string& name, const std::string& locale) {
    std::string language = stores().local.get("lang");
    if (language.empty() || language == "default") language = locale;
    if (!language.starts_with("fr")) return name;
    const auto& table = french();
    const auto it = table.find(name);
    return it == table.end() ? name : std::string(it->second);
}

void registerTranslateOperations() {
    serveCall("translate",
              [](const Args& args) { return Json(translate(argText(args, 0), argText(args, 1))); });
}

} // namespace standin
