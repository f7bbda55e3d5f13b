/*
 * Holds the GLSL 3.30 pair that transforms vertices by one matrix and paints them in their own
 * colour, shaded or flat.
 */
#include "viewer/ViewerShaders.h"

const char* const kViewerVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aColor;
layout(location = 2) in vec3 aNormal;
uniform mat4 uMVP;
uniform float uPointSize;
out vec3 vColor;
out vec3 vWorld;
out vec3 vNormal;
void main()
{
    gl_Position = uMVP * vec4(aPos, 1.0);
    gl_PointSize = uPointSize;
    vColor = aColor;
    vWorld = aPos;
    vNormal = aNormal;
}
)";

// Shading scales the colour from 0.45 edge-on to 1.0 facing the light, so d = 0.5 gives 0.725; abs
// lights both sides alike.
const char* const kViewerFragmentShader = R"(#version 330 core
in vec3 vColor;
in vec3 vWorld;
in vec3 vNormal;
uniform float uShade;
uniform float uUseNormals;
out vec4 FragColor;
void main()
{
    if (uShade > 0.5) {
        vec3 n = uUseNormals > 0.5 ? normalize(vNormal)
                                   : normalize(cross(dFdx(vWorld), dFdy(vWorld)));
        float d = abs(dot(n, normalize(vec3(0.35, 0.5, 0.8))));
        FragColor = vec4(vColor * (0.45 + 0.55 * d), 1.0);
    } else {
        FragColor = vec4(vColor, 1.0);
    }
}
)";
