#!/bin/sh
# scripts/bootstrap and the Makefile with stand-ins for dpkg-query and npm: building and running the
# application asks for no package only the tests use and installs nothing from npm; the test command
# asks for the test tools too.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
cat >"$scratch/bin/dpkg-query" <<STUB
#!/bin/sh
for last; do :; done
echo "\$last" >>"$scratch/queried"
printf installed
STUB
cat >"$scratch/bin/npm" <<STUB
#!/bin/sh
echo "npm \$*" >>"$scratch/npm"
STUB
printf '#!/bin/sh\n' >"$scratch/bin/node"
chmod +x "$scratch/bin/dpkg-query" "$scratch/bin/npm" "$scratch/bin/node"

fail() { echo "FAIL: $*" >&2; exit 1; }
bootstrap() {
    rm -f "$scratch/queried" "$scratch/npm"
    PATH="$scratch/bin:$PATH" KORVANE_NPM_CACHE="$scratch/npm-cache" "$repo/scripts/bootstrap" "$@" >/dev/null
}

bootstrap
grep -qx qt6-base-dev "$scratch/queried" || fail "the application's packages are not checked"
for tool in xvfb gnome-keyring python3-aiortc pngcheck; do
    ! grep -qx "$tool" "$scratch/queried" || fail "building and running asks for the test tool $tool"
done
[ ! -f "$scratch/npm" ] || fail "building and running installs from npm: $(cat "$scratch/npm")"

bootstrap --tests
for tool in qt6-base-dev xvfb gnome-keyring python3-aiortc pngcheck; do
    grep -qx "$tool" "$scratch/queried" || fail "the tests' package $tool is not checked"
done
grep -q "npm install" "$scratch/npm" || fail "the tests' npm packages are not installed"
[ -f "$scratch/npm-cache/firebase-sdk/package.json" ] || fail "the npm packages do not go to the cache folder"

# The Makefile's targets choose accordingly.
run=$(make -s -n -C "$repo" run BUILD="$scratch/none")
echo "$run" | grep -q "scripts/bootstrap$" || fail "make run does not bootstrap the application"
! echo "$run" | grep -q -- "--tests" || fail "make run bootstraps the tests"
make -s -n -C "$repo" test-main BUILD="$scratch/none" | grep -q -- "scripts/bootstrap --tests" ||
    fail "make test does not bootstrap the tests"
echo "ok"
