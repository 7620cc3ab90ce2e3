/*
 * Checks how USDA text becomes a tree of entities, and which text is refused. One hand-written
 * layer goes through Usda::parse, and its transforms, mesh and material are then looked up by name
 * with findFirst; a second, tiny layer covers the up axis. Broken layers, many built from shared
 * pieces of text, must throw a SceneError whose kind and message are both compared. The tests
 * share no changing state, so their order does not matter.
 */
#include "platform/scene/Usda.h"

#include <gtest/gtest.h>

#include "platform/scene/SceneError.h"

namespace vantrelle::scene {
namespace {

// Two faces over five points: one with four corners and a triangle that reuses points 0 and 2. The
// counts add up to seven corners, so the faceVarying st list has seven entries, while the vertex
// normals have five, one per point. The raw string ends at the first closing parenthesis directly
// followed by a double quote, so the layer text must not contain that pair.
constexpr const char* quad = R"(#usda 1.0
(
    defaultPrim = "Root"
    metersPerUnit = 0.01
    upAxis = "Y"
    customLayerData = { string creator = "hand" dictionary nested = { int a = 1 } }
)

def Xform "Root" (
    prepend apiSchemas = ["SomeAPI"]
    kind = "component"
)
{
    double3 xformOp:translate = (1, 2, 3)
    quatf xformOp:orient = (0.70710677, 0, 0.70710677, 0)
    float3 xformOp:scale = (2, 2, 2)
    uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:orient", "xformOp:scale"]
    custom string note = "skipped" (doc = """a "quoted" doc""")

    def Scope "Looks"
    {
        def Material "Red"
        {
            token outputs:surface.connect = </Root/Looks/Red/Surface.outputs:surface>
            def Shader "Surface"
            {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor = (1, 0, 0)
                float inputs:roughness = 0.25
                float inputs:metallic = 1
                token outputs:surface
            }
        }
    }

    def Mesh "Quad"
    {
        int[] faceVertexCounts = [4, 3]
        int[] faceVertexIndices = [0, 1, 2, 3, 0, 2, 4]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 2, 0)]
        normal3f[] normals = [(0, 0, 2), (0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)] (
            interpolation = "vertex"
        )
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1), (0, 0), (1, 1), (0.5, 1)] (
            interpolation = "faceVarying"
        )
        uniform bool doubleSided = 1
        rel material:binding = </Root/Looks/Red>
        def Camera "Ignored" { float focalLength = 50 }
    }
}
)";

TEST(Usda, ReadsMeshesTransformsMaterialsAndLayerUnits) {
    const auto root = Usda::parse(quad);
    // The 0.01 of metersPerUnit lands as a scale on the returned root, one level above the prim
    // named Root, whose own scale stays 2.
    EXPECT_FLOAT_EQ(root->transform.scale.x, 0.01f);
    const auto xform = root->findFirst("Root");
    ASSERT_TRUE(xform);
    EXPECT_EQ(xform->transform.translation, (Vec3{1, 2, 3}));
    // Read with the real part last, the same four numbers would give y = 0 and w = 0, so these two
    // checks pin the order.
    EXPECT_NEAR(xform->transform.rotation.y, 0.70710677f,
                1e-6); // real part comes first in the file
    EXPECT_NEAR(xform->transform.rotation.w, 0.70710677f, 1e-6);
    EXPECT_EQ(xform->transform.scale, (Vec3{2, 2, 2}));
    // A Scope becomes an entity although it has neither transform nor mesh here; the Camera inside
    // the mesh leaves none, yet does not make the parse fail.
    EXPECT_TRUE(root->findFirst("Looks"));
    EXPECT_FALSE(root->findFirst("Red")); // materials are not entities
    EXPECT_FALSE(root->findFirst("Ignored"));

    const auto mesh = root->findFirst("Quad");
    ASSERT_TRUE(mesh && mesh->model);
    const Mesh& m = *mesh->model->mesh;
    // 4 + 3 corners. Corners 0 and 4 both use point 0 with equal data and still yield two
    // vertices: nothing is merged.
    ASSERT_EQ(m.vertices().size(), 7u); // one vertex per face corner
    // The indices count corners, not points of the file: the quad's corners 0 to 3 split into 0,
    // 1, 2 and 0, 2, 3, and the triangle takes 4, 5, 6.
    EXPECT_EQ(m.indices(), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6})); // fans
    // Corner 6 has the last face vertex index, 4, hence the fifth point. Its st is the seventh
    // pair, as faceVarying values go by corner.
    EXPECT_EQ(m.vertices()[6].position, (Vec3{0.5f, 2, 0}));
    EXPECT_FLOAT_EQ(m.vertices()[6].uv.x, 0.5f);
    EXPECT_EQ(m.vertices()[0].normal, (Vec3{0, 0, 1})); // normalised
    // Bounds stay in the mesh's own space, without the parent's translation and scale or the
    // layer's 0.01; y = 2 comes from the fifth point.
    EXPECT_EQ(m.bounds().max, (Vec3{1, 2, 0}));
    const Material& material = *mesh->model->materials.at(0);
    EXPECT_NEAR(material.color.r, 1, 1e-6); // linear in the file, sRGB in the material
    EXPECT_EQ(material.color.g, 0);
    EXPECT_FLOAT_EQ(material.roughness, 0.25f);
    EXPECT_FLOAT_EQ(material.metallic, 1);
    // Written as doubleSided on the mesh, but read back from its material.
    EXPECT_TRUE(material.twoSided);
}

TEST(Usda, ZUpLayersAreTurnedToYUp) {
    const auto root = Usda::parse("#usda 1.0\n(\n upAxis = \"Z\"\n)\ndef Xform \"A\" {}\n");
    // Checking y alone is enough: a turned unit vector whose y is near 1 has x and z near 0.
    const Vec3 up = root->transform.rotation.rotate({0, 0, 1});
    EXPECT_NEAR(up.y, 1, 1e-6);
}

TEST(Usda, RefusesMalformedFiles) {
    // Leaves the mesh's brace open: a case built on it must add the closing brace, or it would be
    // refused as not closed instead of for its own reason.
    const std::string head = "#usda 1.0\ndef Mesh \"M\" {\n";
    // Three points make 0 to 2 the valid indices, so the case with index 3 is just one past the
    // end.
    const std::string points = " point3f[] points = [(0,0,0), (1,0,0), (0,1,0)]\n";
    // The message is a part of the expected error text, so a case refused for another reason
    // fails. Each text should therefore be wrong in one way only: the counts 2 and 1 of the
    // two-corner face still match its three indices.
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"no header", "def Xform \"A\" {}\n", "does not start"},
        {"unclosed prim", "#usda 1.0\ndef Xform \"A\" {\n", "not closed"},
        {"unclosed string", "#usda 1.0\ndef Xform \"A {}\n", "string is not closed"},
        {"index beyond points",
         head + points + " int[] faceVertexCounts = [3]\n int[] faceVertexIndices = [0, 1, 3]\n}\n",
         "outside the points"},
        {"negative index",
         head + points +
             " int[] faceVertexCounts = [3]\n int[] faceVertexIndices = [0, 1, -1]\n}\n",
         "whole numbers"},
        {"counts need more indices",
         head + points +
             " int[] faceVertexCounts = [3, 3]\n int[] faceVertexIndices = [0, 1, 2]\n}\n",
         "need more indices"},
        {"indices left over",
         head + points +
             " int[] faceVertexCounts = [3]\n int[] faceVertexIndices = [0, 1, 2, 0]\n}\n",
         "more face vertex indices"},
        {"two-corner face",
         head + points +
             " int[] faceVertexCounts = [2, 1]\n int[] faceVertexIndices = [0, 1, 2]\n}\n",
         "fewer than three"},
        {"missing points",
         head + " int[] faceVertexCounts = [3]\n int[] faceVertexIndices = [0, 1, 2]\n}\n",
         "lacks points"},
        {"normals count",
         head + points +
             " int[] faceVertexCounts = [3]\n int[] faceVertexIndices = [0, 1, 2]\n"
             " normal3f[] normals = [(0,0,1)] (interpolation = \"faceVarying\")\n}\n",
         "number of normals"},
        {"st without interpolation",
         head + points +
             " int[] faceVertexCounts = [3]\n int[] faceVertexIndices = [0, 1, 2]\n"
             " texCoord2f[] primvars:st = [(0,0), (1,0), (0,1)]\n}\n",
         "no interpolation"},
        {"uniform st",
         head + points +
             " int[] faceVertexCounts = [3]\n int[] faceVertexIndices = [0, 1, 2]\n"
             " texCoord2f[] primvars:st = [(0,0)] (interpolation = \"uniform\")\n}\n",
         "unsupported interpolation"},
        {"point with two numbers",
         head + " point3f[] points = [(0,0)]\n int[] faceVertexCounts = []\n"
                " int[] faceVertexIndices = []\n}\n",
         "must hold 3"},
        {"not a number point",
         head + " point3f[] points = [(0,0,nan)]\n int[] faceVertexCounts = []\n"
                " int[] faceVertexIndices = []\n}\n",
         "finite number"},
        {"dangling binding",
         head + points +
             " int[] faceVertexCounts = [3]\n int[] faceVertexIndices = [0, 1, 2]\n"
             " rel material:binding = </Nowhere>\n}\n",
         "names no material"},
        {"rotate op",
         "#usda 1.0\ndef Xform \"A\" {\n float3 xformOp:rotateXYZ = (0, 90, 0)\n"
         " uniform token[] xformOpOrder = [\"xformOp:rotateXYZ\"]\n}\n",
         "not supported"},
        {"zero orientation",
         "#usda 1.0\ndef Xform \"A\" {\n quatf xformOp:orient = (0, 0, 0, 0)\n}\n",
         "must not be zero"},
        {"nested too deeply",
         "#usda 1.0\ndef Xform \"A\" {\n int[] x = " + std::string(200, '[') + "\n}\n",
         "nested too deeply"},
        {"bad up axis", "#usda 1.0\n(\n upAxis = \"X\"\n)\n", "upAxis"},
    };
    for (const Case& c : cases) {
        try {
            Usda::parse(c.text);
            // Records the failure and goes on, where FAIL would return and leave the later cases
            // untried.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SceneError& e) {
            EXPECT_EQ(e.kind(), SceneError::Kind::malformed) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST(Usda, AMissingFileIsNotFound) {
    try {
        Usda::load("/nonexistent/model.usda");
        FAIL();
    } catch (const SceneError& e) {
        EXPECT_EQ(e.kind(), SceneError::Kind::fileNotFound);
    }
}

} // namespace
} // namespace vantrelle::scene
