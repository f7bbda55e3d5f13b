#include "io/cad/StepAssembly.h"

#include "io/cad/CadTransformOps.h"
#include "io/cad/StepPlacement.h"

namespace {

struct Relationship {
    std::int32_t rep1 = -1;
    std::int32_t rep2 = -1;
    std::int32_t transformation = -1;
    bool shapeRelationship = false;  // a SHAPE_REPRESENTATION_RELATIONSHIP, with or without transform
};

// A representation relationship written as a simple instance, (name, description, rep_1, rep_2
// [, transformation]), or as a complex one whose REPRESENTATION_RELATIONSHIP partial names the two
// representations and whose REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION partial the transform.
bool readRelationship(const StepEntity& e, Relationship& out)
{
    if (!e.isComplex()) {
        if (e.params.size() < 4) return false;
        out.rep1 = stepRef(e.params[2]);
        out.rep2 = stepRef(e.params[3]);
        if (e.params.size() >= 5) out.transformation = stepRef(e.params[4]);
        out.shapeRelationship = e.type.startsWith("SHAPE_REPRESENTATION_RELATIONSHIP");
        return true;
    }
    const StepParams* rr = e.partParams("REPRESENTATION_RELATIONSHIP");
    if (!rr || rr->size() < 4) return false;
    out.rep1 = stepRef((*rr)[2]);
    out.rep2 = stepRef((*rr)[3]);
    if (const StepParams* t = e.partParams("REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION"))
        if (!t->empty()) out.transformation = stepRef((*t)[0]);
    out.shapeRelationship = e.hasPart("SHAPE_REPRESENTATION_RELATIONSHIP");
    return true;
}

// The map from rep_1's coordinates into rep_2's: P2 ∘ inverse(P1).
bool relationshipTransform(const StepStore& store, std::int32_t transformationId, CadTransform& out)
{
    const StepEntity* t = store.entity(transformationId);
    if (!t || t->params.size() < 4) return false;
    CadTransform p1, p2;
    if (!placementMatrix(store, stepRef(t->params[2]), p1) || !placementMatrix(store, stepRef(t->params[3]), p2))
        return false;
    out = composeTransforms(p2, invertRigidTransform(p1));
    return true;
}

bool isRelationship(const StepEntity& e)
{
    if (e.isComplex()) return e.hasPart("REPRESENTATION_RELATIONSHIP");
    return e.type == "SHAPE_REPRESENTATION_RELATIONSHIP" || e.type == "REPRESENTATION_RELATIONSHIP" ||
           e.type == "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION" ||
           e.type == "SHAPE_REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION";
}

}  // namespace

AssemblyPlacements collectAssemblyPlacements(const StepStore& store, const ProductNames& names)
{
    AssemblyPlacements out;
    struct Usage {
        std::int32_t relating, related;
    };
    std::unordered_map<std::int32_t, Usage> usages;
    std::vector<std::int32_t> usageOrder;
    std::unordered_map<std::int32_t, std::int32_t> usageOfChild;
    for (const auto& [id, e] : store.entities) {
        if (e.type != "NEXT_ASSEMBLY_USAGE_OCCURRENCE" || e.params.size() < 5) continue;
        usages[id] = {stepRef(e.params[3]), stepRef(e.params[4])};
        usageOrder.push_back(id);
        usageOfChild[stepRef(e.params[4])] = id;
    }

    // The relationship of each occurrence. The PRODUCT_DEFINITION_SHAPE of the context-dependent
    // representation defines the occurrence itself; some writers name the child definition instead.
    std::unordered_map<std::int32_t, std::int32_t> relationshipOfUsage;
    std::unordered_set<std::int32_t> placingRelationships;
    for (const auto& [id, e] : store.entities) {
        if (e.type != "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION" || e.params.size() < 2) continue;
        const StepEntity* shape = store.entity(stepRef(e.params[1]));
        if (!shape || shape->type != "PRODUCT_DEFINITION_SHAPE" || shape->params.size() < 3) continue;
        const std::int32_t definition = stepRef(shape->params[2]);
        std::int32_t usage = -1;
        if (usages.count(definition)) {
            usage = definition;
        } else if (const auto c = usageOfChild.find(definition); c != usageOfChild.end()) {
            usage = c->second;
        }
        if (usage < 0) continue;
        relationshipOfUsage[usage] = stepRef(e.params[0]);
        placingRelationships.insert(stepRef(e.params[0]));
    }

    for (std::int32_t usageId : usageOrder) {
        const Usage& u = usages[usageId];
        const auto r = relationshipOfUsage.find(usageId);
        if (r == relationshipOfUsage.end()) continue;
        const StepEntity* rel = store.entity(r->second);
        Relationship link;
        if (!rel || !readRelationship(*rel, link)) continue;
        CadTransform oneToTwo;
        if (!relationshipTransform(store, link.transformation, oneToTwo)) continue;
        const std::int32_t d1 = names.definitionOf(link.rep1), d2 = names.definitionOf(link.rep2);
        StepOccurrence o;
        if (d1 == u.related && d2 == u.relating) {
            o.child = link.rep1;
            o.parent = link.rep2;
            o.transform = oneToTwo;
        } else if (d1 == u.relating && d2 == u.related) {
            o.child = link.rep2;
            o.parent = link.rep1;
            o.transform = invertRigidTransform(oneToTwo);
        } else {
            continue;
        }
        if (o.child < 0 || o.parent < 0 || o.child == o.parent) continue;
        out.parentOf[o.child] = o.parent;
        out.childTransform[o.child] = o.transform;
        out.occurrences.push_back(o);
    }

    // Geometry hung on a representation by a relationship that places no occurrence: the side
    // without a product of its own belongs to the side with one (rep_2 to rep_1 when neither has).
    for (const auto& [id, e] : store.entities) {
        if (!isRelationship(e) || placingRelationships.count(id)) continue;
        Relationship link;
        if (!readRelationship(e, link) || !link.shapeRelationship) continue;
        if (link.rep1 < 0 || link.rep2 < 0 || link.rep1 == link.rep2) continue;
        if (!store.entity(link.rep1) || !store.entity(link.rep2)) continue;
        const bool p1 = names.definitionOf(link.rep1) >= 0, p2 = names.definitionOf(link.rep2) >= 0;
        CadTransform oneToTwo;
        const bool moved = link.transformation >= 0 && relationshipTransform(store, link.transformation, oneToTwo);
        std::int32_t owner = -1, owned = -1;
        CadTransform t;
        if (!p2) {
            owner = link.rep1;
            owned = link.rep2;
            if (moved) t = invertRigidTransform(oneToTwo);
        } else if (!p1) {
            owner = link.rep2;
            owned = link.rep1;
            if (moved) t = oneToTwo;
        } else {
            continue;
        }
        if (out.attachedTo.count(owned)) continue;  // one owner per representation
        out.attached[owner].emplace_back(owned, t);
        out.attachedTo.insert(owned);
    }
    return out;
}

CadTransform representationTransform(const AssemblyPlacements& placements, std::int32_t representationId,
                                     std::unordered_map<std::int32_t, CadTransform>& memo,
                                     std::unordered_set<std::int32_t>& visiting)
{
    // Walks up the parent chain without recursion (chains may be as long as the file allows),
    // then composes back down.
    std::vector<std::int32_t> chain;
    std::int32_t id = representationId;
    CadTransform world;  // of the last element of the chain's parent
    for (;;) {
        if (const auto m = memo.find(id); m != memo.end()) {
            world = m->second;
            break;
        }
        const auto p = placements.parentOf.find(id);
        if (p == placements.parentOf.end() || visiting.count(id)) {
            memo[id] = CadTransform();
            world = CadTransform();
            break;
        }
        visiting.insert(id);
        chain.push_back(id);
        id = p->second;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        visiting.erase(*it);
        const auto local = placements.childTransform.find(*it);
        world = composeTransforms(world, local == placements.childTransform.end() ? CadTransform() : local->second);
        memo[*it] = world;
    }
    return world;
}
