#include "io/cad/StepColours.h"

#include <cmath>

namespace {

constexpr int kMaxDepth = 16;
constexpr int kWorkBudget = 20000;  // entities examined per search

struct Named {
    const char* name;
    CadColour c;
};
const Named kNamed[] = {{"red", {255, 0, 0}},      {"green", {0, 255, 0}},   {"blue", {0, 0, 255}},
                        {"yellow", {255, 255, 0}}, {"magenta", {255, 0, 255}}, {"cyan", {0, 255, 255}},
                        {"black", {0, 0, 0}},      {"white", {255, 255, 255}}};

std::uint8_t toByte(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return std::uint8_t(int(v * 255.0 + 0.5));
}

struct Search {
    const StepStore& store;
    std::unordered_map<std::int32_t, int> shallowest;  // id -> smallest depth at which it was searched
    int work = 0;

    bool run(std::int32_t id, CadColour& out, int depth)
    {
        if (id < 0 || depth > kMaxDepth || ++work > kWorkBudget) return false;
        const auto seen = shallowest.find(id);
        if (seen != shallowest.end() && seen->second <= depth) return false;
        shallowest[id] = depth;
        const StepEntity* e = store.entity(id);
        if (!e) return false;
        const StepParams& p = e->params;
        if (e->type == "COLOUR_RGB" && p.size() >= 3) {
            const std::size_t at = p.size() >= 4 && p[0].kind == StepParamKind::String ? 1 : 0;
            double v[3];
            bool ok = true;
            for (int k = 0; k < 3 && ok; ++k) ok = stepParamNumber(p[at + std::size_t(k)], v[k]) && !std::isnan(v[k]);
            if (ok) {
                out = {toByte(v[0]), toByte(v[1]), toByte(v[2])};
                return true;
            }
        }
        if (e->type.contains("PRE_DEFINED_COLOUR") && !p.empty()) {
            const QByteArray name = p[0].text.toLower();
            for (const Named& n : kNamed)
                if (name == n.name) {
                    out = n.c;
                    return true;
                }
        }
        for (const StepParam& q : p) {
            if (q.kind == StepParamKind::Reference) {
                if (run(q.ref, out, depth + 1)) return true;
            } else if (q.kind == StepParamKind::List) {
                for (const StepParam& item : q.items)
                    if (item.kind == StepParamKind::Reference && run(item.ref, out, depth + 1)) return true;
            }
        }
        return false;
    }
};

}  // namespace

bool resolveStepColour(const StepStore& store, std::int32_t id, CadColour& out, int depth)
{
    Search s{store, {}, 0};
    return s.run(id, out, depth);
}

void collectStyledItems(const StepStore& store, StepStyledItems& table, const char* keyword)
{
    for (const auto& [id, e] : store.entities) {
        if (e.type != keyword || e.params.size() < 3) continue;
        const std::int32_t item = stepRef(e.params[2]);
        if (item < 0) continue;
        const StepParam& styles = e.params[1];
        CadColour c;
        bool found = false;
        if (styles.kind == StepParamKind::List) {
            for (const StepParam& s : styles.items)
                if (s.kind == StepParamKind::Reference && resolveStepColour(store, s.ref, c, 0)) {
                    found = true;
                    break;
                }
        } else if (styles.kind == StepParamKind::Reference) {
            found = resolveStepColour(store, styles.ref, c, 0);
        }
        if (found) table[item] = c;
    }
}
