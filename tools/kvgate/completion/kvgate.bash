# bash completion for kvgate: its options, TOML files for --config and the
# log levels. Installed as share/bash-completion/completions/kvgate.
_kvgate() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --config)
            COMPREPLY=($(compgen -f -X '!*.toml' -- "$cur") $(compgen -d -- "$cur"))
            return
            ;;
        --log-level)
            COMPREPLY=($(compgen -W "error warning info debug" -- "$cur"))
            return
            ;;
    esac
    COMPREPLY=($(compgen -W "--config --check --log-level --version --help" -- "$cur"))
}
complete -F _kvgate kvgate
