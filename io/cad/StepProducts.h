#pragma once

// The names of the parts of a STEP file: PRODUCT -> PRODUCT_DEFINITION_FORMATION ->
// PRODUCT_DEFINITION -> PRODUCT_DEFINITION_SHAPE -> SHAPE_DEFINITION_REPRESENTATION -> the shape
// representation.

#include "io/cad/StepStore.h"

#include <QString>
#include <unordered_map>

struct ProductNames {
    std::unordered_map<std::int32_t, QString> nameByProductDefinition;
    std::unordered_map<std::int32_t, std::int32_t> productDefinitionByShape;
    std::unordered_map<std::int32_t, std::int32_t> productDefinitionByRepresentation;

    // The product definition of a representation, or -1.
    std::int32_t definitionOf(std::int32_t representationId) const
    {
        const auto it = productDefinitionByRepresentation.find(representationId);
        return it == productDefinitionByRepresentation.end() ? -1 : it->second;
    }
};

ProductNames collectProductNames(const StepStore& store);

// A SHAPE_ASPECT or one of its subtypes (datums, datum features and targets, composite and
// derived aspects, tolerance zones), also as a partial of a complex instance. The shape of an
// aspect repeats geometry of its product or marks a feature of it; it is no part of its own.
bool isStepShapeAspect(const StepEntity& e);

// The product's name, else the representation's own name unless it is empty or "none", else empty.
QString representationName(const StepStore& store, const ProductNames& names, std::int32_t representationId);
