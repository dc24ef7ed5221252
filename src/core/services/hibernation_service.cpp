#include "core/services/hibernation_service.h"

HibernationService& HibernationService::instance() {
    static HibernationService service;
    return service;
}
