#include "io/cad/StepPlacement.h"

#include <cmath>
#include <vector>

namespace {

struct D3 {
    double x, y, z;
};
double dotD(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 unit(D3 a)
{
    const double l = std::sqrt(dotD(a, a));
    return l > 0.0 ? D3{a.x / l, a.y / l, a.z / l} : D3{0, 0, 0};
}
// v minus its component along the unit vector z.
D3 reject(D3 v, D3 z)
{
    const double d = dotD(v, z);
    return {v.x - d * z.x, v.y - d * z.y, v.z - d * z.z};
}

}  // namespace

bool axis2Placement(const StepStore& store, std::int32_t id, CadVec3& origin, CadVec3& zAxis, CadVec3& xAxis)
{
    const StepEntity* e = store.entity(id);
    if (!e || e->type != "AXIS2_PLACEMENT_3D" || e->params.size() < 4) return false;
    if (!store.point(stepRef(e->params[1]), origin)) return false;
    const CadVec3 zr = store.direction(stepRef(e->params[2]));
    const CadVec3 xr = store.direction(stepRef(e->params[3]));

    D3 z{zr.x, zr.y, zr.z};
    if (!(dotD(z, z) >= 1e-12) || !std::isfinite(dotD(z, z))) z = {0, 0, 1};
    z = unit(z);
    D3 x{xr.x, xr.y, xr.z};
    const double xl2 = dotD(x, x);
    D3 projected{0, 0, 0};
    if (xl2 >= 1e-12 && std::isfinite(xl2)) projected = reject(unit(x), z);
    if (dotD(projected, projected) < 1e-12) {
        // The default of a missing or parallel ref_direction: (1, 0, 0) projected, or (0, 1, 0)
        // when the axis lies along x.
        projected = reject(D3{1, 0, 0}, z);
        if (dotD(projected, projected) < 1e-6) projected = reject(D3{0, 1, 0}, z);
    }
    x = unit(projected);
    zAxis = {float(z.x), float(z.y), float(z.z)};
    xAxis = {float(x.x), float(x.y), float(x.z)};
    return true;
}

bool placementMatrix(const StepStore& store, std::int32_t id, CadTransform& out)
{
    CadVec3 o, z, x;
    if (!axis2Placement(store, id, o, z, x)) return false;
    const CadVec3 y = normalized(cross(z, x));
    const CadVec3 cols[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        out.matrix[0 * 3 + c] = cols[c].x;
        out.matrix[1 * 3 + c] = cols[c].y;
        out.matrix[2 * 3 + c] = cols[c].z;
    }
    out.translation[0] = o.x;
    out.translation[1] = o.y;
    out.translation[2] = o.z;
    return true;
}

namespace {

D3 cross3(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A direction given by reference, or nothing (a missing optional axis, "$").
bool optionalAxis(const StepStore& store, const StepParam& p, D3& out)
{
    if (!store.directions.find(stepRef(p))) return false;
    const CadVec3 d = store.direction(stepRef(p));
    out = {d.x, d.y, d.z};
    const double l2 = dotD(out, out);
    return l2 >= 1e-12 && std::isfinite(l2);
}

}  // namespace

bool transformationOperatorMatrix(const StepStore& store, std::int32_t id, CadTransform& out)
{
    const StepEntity* e = store.entity(id);
    if (!e) return false;
    // Simple: (name, description, axis1, axis2, local_origin, scale, axis3); complex instances
    // carry the same attributes in their CARTESIAN_TRANSFORMATION_OPERATOR(_3D) partials.
    std::vector<StepParam> attrs;
    if (!e->isComplex()) {
        if (e->type != "CARTESIAN_TRANSFORMATION_OPERATOR_3D" || e->params.size() < 6) return false;
        attrs.assign(e->params.begin(), e->params.end());
    } else {
        const StepParams* op = e->partParams("CARTESIAN_TRANSFORMATION_OPERATOR");
        const StepParams* op3 = e->partParams("CARTESIAN_TRANSFORMATION_OPERATOR_3D");
        if (!op || !op3 || op->size() < 4) return false;
        const StepParams* fd = e->partParams("FUNCTIONALLY_DEFINED_TRANSFORMATION");
        const StepParams* ri = e->partParams("REPRESENTATION_ITEM");
        attrs.push_back(ri && !ri->empty() ? (*ri)[0] : StepParam());
        attrs.push_back(fd && fd->size() >= 2 ? (*fd)[1] : StepParam());
        attrs.insert(attrs.end(), op->begin(), op->begin() + 4);
        if (!op3->empty()) attrs.push_back((*op3)[0]);
    }
    CadVec3 o;
    if (!store.point(stepRef(attrs[4]), o)) return false;
    double scale = 1.0;
    if (!stepParamNumber(attrs[5], scale)) scale = 1.0;
    if (!std::isfinite(scale) || scale <= 0.0) return false;

    // The base axes of ISO 10303-42: axis3 or z; axis1 projected normal to it, or x (y when the
    // axis lies along x); axis2 made normal to both, or their cross product.
    D3 z{0, 0, 1}, x, y;
    if (attrs.size() >= 7) optionalAxis(store, attrs[6], z);
    z = unit(z);
    D3 v;
    if (!optionalAxis(store, attrs[2], v)) v = std::fabs(z.x) > 1.0 - 1e-12 ? D3{0, 1, 0} : D3{1, 0, 0};
    x = unit(reject(unit(v), z));
    if (dotD(x, x) < 0.5) x = unit(reject(D3{0, 1, 0}, z));
    if (!optionalAxis(store, attrs[3], v)) v = cross3(z, x);
    y = unit(reject(reject(unit(v), z), x));
    if (dotD(y, y) < 0.5) y = cross3(z, x);
    const D3 cols[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        out.matrix[0 * 3 + c] = scale * cols[c].x;
        out.matrix[1 * 3 + c] = scale * cols[c].y;
        out.matrix[2 * 3 + c] = scale * cols[c].z;
    }
    out.translation[0] = o.x;
    out.translation[1] = o.y;
    out.translation[2] = o.z;
    return true;
}
