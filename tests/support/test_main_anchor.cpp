// Keeps the test-support library non-empty while it has no other sources.
namespace qvk::test {
int support_anchor = 0;
}
