# shellcheck shell=bash
# write_app_config OUT MODEL_PATH [KEY=VALUE...]: writes the configuration OUT from
# config/config.example.yaml with the connection settings of the stack in the environment
# (eval "$(scripts/stack env)" first), freshly generated secrets and any extra KEY=VALUE lines.
# A local configuration keeps the per-account rate limits but raises the per-address ones, so
# that black-box suites may sign in hundreds of accounts a minute from one address. Reset codes
# are mailed to the stack's mail sink (MAIL_URL, when the stack has one). The list bounds, the
# token lifetime, the reset codes' settings and the per-account-and-address limits are written
# with their defaults (the same as config/config.example.yaml).
# Sourced after lib/common.sh.
write_app_config() {
  local out=$1 model=$2 sets extra
  shift 2
  sets=$(
    cat <<SETTINGS
database.default.host=$MYSQL_HOST
database.default.port=$MYSQL_PORT
database.default.user=$MYSQL_USER
database.default.password=$MYSQL_PASSWORD
database.default.name=$MYSQL_DB
redis.default.host=$REDIS_HOST
redis.default.port=$REDIS_PORT
oss.s3.key=$S3_KEY
oss.s3.secret=$S3_SECRET
oss.s3.bucket=$S3_BUCKET
oss.s3.endpoint=$S3_ENDPOINT
permission.modelPath=$model
jwt.secretKey=$(rand_string 38)
user.verifyCode=$(rand_string 6 digits)
author.defaultPassword=$(rand_password 8)
ads.aesKey=$(rand_string 16)
ads.aesIv=$(rand_string 16)
admin.totpSecret=$(rand_string 32 base32)
server.maxPageRows=1000
chapter.maxListRows=10000
cache.maxBytes=67108864
cache.firstPages=5
cache.maxAgeMs=10000
jwt.lifetime=31536000
user.resetCodes=mailed
user.resetCodeTtl=900
user.signInCodeTtl=600
mail.smtp.url=${MAIL_URL:-}
mail.from=no-reply@brimlet.localhost
rateLimit.signIn.failuresPerAccountAndAddress=10
rateLimit.signIn.failuresPerAccount=100
rateLimit.reset.lockAfter=5
rateLimit.codeMailInterval=60
server.maxInFlightPerAddress=0
rateLimit.signIn.perAddress=100000
rateLimit.register.perAddress=100000
rateLimit.reset.perAddress=100000
SETTINGS
    for extra in "$@"; do printf '%s\n' "$extra"; done
  )
  mkdir -p "$(dirname "$out")"
  (umask 077 && awk -f "$BRIMLET_ROOT/scripts/lib/yaml_set.awk" -v sets="$sets" \
    "$BRIMLET_ROOT/config/config.example.yaml" >"$out.tmp")
  mv "$out.tmp" "$out"
}
