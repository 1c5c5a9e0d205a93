/*
 * Builds the message of a failed lookup from type name and tag, and defines the registry's
 * defaulted constructor and destructor.
 */
#include "instance_registry.h"

InstanceNotRegistered::InstanceNotRegistered(const char* typeName, const QString& tag)
    : std::runtime_error(std::string("no instance of ") + typeName + " registered under the tag \"" +
                         tag.toStdString() + "\""),
      _tag(tag) {}

InstanceRegistry::InstanceRegistry() = default;

InstanceRegistry::~InstanceRegistry() = default;
